#include "../tests/adminworkspace.h"
#include "benchmark.h"
#include "cases.h"
#include "serverdata.h"
#include "yornadminlanguages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

constexpr int tripCount = 50;
constexpr int requestsPerTrip = 20;
// Fifty trips of twenty requests give the 1,000 cards that settled must count. The other server's
// trips add as many requests, and none of them may appear.
constexpr int cardCount = tripCount * requestsPerTrip;
constexpr int runs = 5;
constexpr int settleLimitMilliseconds = 30000;

QString tripId(int trip)
{
    // Zero-padded to three digits, trip 7 becomes viaggio_007, so the ids sort as text in numeric
    // order.
    return QStringLiteral("viaggio_%1").arg(trip, 3, 10, QLatin1Char('0'));
}

QString traveller(int index)
{
    return QStringLiteral("viaggiatore_%1").arg(index, 2, 10, QLatin1Char('0'));
}

// Trips of the server and as many of another server, each with the same requests: the page
// shows the first half and filters the second out. Every fourth request is accepted already.
void seed(AdminWorkspace &workspace)
{
    QJsonObject trips;
    QJsonObject bookings;
    QJsonObject approvals;
    // Trips 0 to 49 belong to the workspace's server and 50 to 99 to another one. Only ours get
    // approvals, for travellers 0, 4, 8, 12 and 16, which is five per trip.
    for (int trip = 0; trip < 2 * tripCount; ++trip) {
        const bool ours = trip < tripCount;
        trips.insert(tripId(trip),
            QJsonObject {{QStringLiteral("id"), tripId(trip)},
                {QStringLiteral("destination"), QStringLiteral("Destinazione %1").arg(trip)},
                {QStringLiteral("serverName"),
                    ours ? AdminWorkspace::server : QStringLiteral("montagna-trento")}});
        QJsonObject requests;
        QJsonObject accepted;
        for (int index = 0; index < requestsPerTrip; ++index) {
            requests.insert(traveller(index), true);
            if (ours && index % 4 == 0)
                accepted.insert(traveller(index),
                    QJsonObject {{QStringLiteral("status"), QStringLiteral("accepted")}});
        }
        bookings.insert(tripId(trip), requests);
        // The other server's trips have no accepted requests, so they add no empty approvals
        // entries.
        if (!accepted.isEmpty())
            approvals.insert(tripId(trip), accepted);
    }
    workspace.store(ServerData::publicTripsPath(), trips);
    workspace.store(ServerData::bookingsPath(), bookings);
    workspace.store(QStringLiteral("bookingApprovals"), approvals);
}

bool settled(AdminWindow &window)
{
    int badges = 0;
    const auto labels = window.pages->currentWidget()->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        // Only labels whose object name starts with "state" are badges. Any badge still showing
        // the checking text means a state is still pending.
        if (!label->objectName().startsWith(QStringLiteral("state")))
            continue;
        if (label->text() == QStringLiteral("CONTROLLO STATO..."))
            return false;
        ++badges;
    }
    // The count must be exactly 1,000, not at least 1,000. A filtered-out trip whose cards
    // appeared would push the count past it, and the page would then run until the time limit.
    return badges == cardCount;
}

// The longest time the event loop went without running a zero-interval timer: the longest
// single pass.
class PassWatch
{
public:
    PassWatch()
    {
        // A zero-interval timer fires once per event-loop pass, so the gap between two ticks is
        // the length of the pass in between.
        QObject::connect(&ticker, &QTimer::timeout, [this]() {
            longest = qMax(longest, sinceLastTick.nsecsElapsed() / 1e6);
            sinceLastTick.start();
        });
        sinceLastTick.start();
        ticker.start(0);
    }
    double longestMilliseconds() const { return longest; }

private:
    QTimer ticker;
    QElapsedTimer sinceLastTick;
    double longest = 0;
};

struct Figures
{
    QList<double> settle;
    QList<double> longestPass;
};

// Opens the page and runs the event loop until every card shows its stored state.
void measureUntilSettled(AdminWindow &window, const std::function<void()> &open, Figures &figures)
{
    PassWatch watch;
    QElapsedTimer elapsed;
    elapsed.start();
    open();
    QElapsedTimer sinceLook;
    sinceLook.start();
    // Looking at a thousand cards is not free either: look now and then.
    while (sinceLook.elapsed() < 50 || !settled(window)) {
        if (sinceLook.elapsed() >= 50)
            sinceLook.start();
        // Each call handles events for at most 5 ms before the loop looks at the clock again.
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (elapsed.elapsed() > settleLimitMilliseconds) {
            // Recorded at the limit, so the figure shows the goal missed.
            std::printf(
                "bookings: the page did not settle within %d s\n", settleLimitMilliseconds / 1000);
            break;
        }
    }
    figures.settle.append(elapsed.nsecsElapsed() / 1e6);
    figures.longestPass.append(watch.longestMilliseconds());
}

void stopRetranslation(AdminWindow &window)
{
    // Every QTimer child of the window is stopped, the retranslation timer among them, along with
    // any other child timer.
    const auto timers = window.findChildren<QTimer *>();
    for (QTimer *timer : timers)
        timer->stop();
}

} // namespace

void runBookingsCases()
{
    AdminWorkspace workspace;
    if (!workspace.startOnOwnThread()) {
        std::printf("bookings: the stand-in did not start\n");
        return;
    }
    seed(workspace);

    // The page's own work first, without the retranslation sweeps that run beside it.
    Figures alone;
    Figures refreshed;
    for (int run = 0; run < runs; ++run) {
        // Each run uses a fresh window, so no cards or replies from the run before carry into its
        // timing.
        AdminWindow window;
        window.show();
        if (!Screen::signInAsAdministrator(window)) {
            std::printf("bookings: sign-in failed\n");
            return;
        }
        stopRetranslation(window);
        // In each window the refresh is timed right after the first opening, so it rebuilds a page
        // whose cards have all settled already.
        measureUntilSettled(
            window, [&window]() { window.bookings(); }, alone);
        measureUntilSettled(
            window,
            [&window]() {
                Screen::pageButton(window, QStringLiteral("Aggiorna prenotazioni"))->click();
            },
            refreshed);
    }
    Benchmark::report(QStringLiteral("bookings: 1,000 requests built, states applied (no sweep)"),
        alone.settle, 3000.0);
    Benchmark::report(
        QStringLiteral("bookings: longest event-loop pass meanwhile"), alone.longestPass, 150.0);
    Benchmark::report(
        QStringLiteral("bookings: refresh of that page (no sweep)"), refreshed.settle, 3000.0);
    Benchmark::report(QStringLiteral("bookings: longest event-loop pass meanwhile"),
        refreshed.longestPass, 150.0);

    // The whole window, its retranslation timer running.
    Figures built;
    QList<double> sweeps;
    for (int run = 0; run < runs; ++run) {
        AdminWindow window;
        window.show();
        if (!Screen::signInAsAdministrator(window)) {
            std::printf("bookings: sign-in failed\n");
            return;
        }
        measureUntilSettled(
            window, [&window]() { window.bookings(); }, built);
        QElapsedTimer sweep;
        sweep.start();
        // The sweep is timed on its own, right after the page settled, over the page with all its
        // cards built.
        YornAdminLanguages::updateText(&window);
        sweeps.append(sweep.nsecsElapsed() / 1e6);
    }
    Benchmark::report(QStringLiteral("bookings: 1,000 requests built, every state applied"),
        built.settle, 3000.0);
    Benchmark::report(
        QStringLiteral("bookings: longest event-loop pass meanwhile"), built.longestPass, 150.0);
    Benchmark::report(
        QStringLiteral("bookings: one retranslation sweep over the built page"), sweeps, 150.0);
}
