#include "adminwindow.h"
#include "benchmark.h"
#include "cases.h"
#include "testenvironment.h"

#include <QApplication>
#include <QElapsedTimer>

namespace {

// Times the page method alone; the replies and deletions of the run before are handled
// outside the timing.
QList<double> timePageBuilds(AdminWindow &window, void (AdminWindow::*page)(), int runs)
{
    QList<double> milliseconds;
    QElapsedTimer timer;
    for (int index = 0; index < runs; ++index) {
        QApplication::processEvents();
        timer.start();
        (window.*page)();
        milliseconds.append(timer.nsecsElapsed() / 1e6);
    }
    QApplication::processEvents();
    return milliseconds;
}

} // namespace

void runAccountPagesCases()
{
    // The profile page's two requests need a backend to answer them.
    const auto standIn = TestEnvironment::startStandIn();
    AdminWindow window;
    window.show();
    // Rebuilds the sidebar too, as the sign-in page does: well within a frame or three.
    Benchmark::report(QStringLiteral("registration page: build, sidebar rebuilt"),
        timePageBuilds(window, &AdminWindow::registration, 30), 50.0);
    window.serverName = QStringLiteral("viaggi-parma");
    window.firebase.localId = QStringLiteral("bench-account");
    window.firebase.email = QStringLiteral("bench@yorn.test");
    Benchmark::report(QStringLiteral("profile page: build, its two requests started"),
        timePageBuilds(window, &AdminWindow::profile, 30), 20.0);
}
