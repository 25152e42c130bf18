#include "cases.h"
#include "testenvironment.h"

#include <QApplication>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <iterator>

int main(int argc, char *argv[])
{
    // Offscreen, with a private settings folder, a port of its own and the build's CA, as the
    // tests run.
    TestEnvironment::prepare();
    QApplication application(argc, argv);
    TestEnvironment::deploy(YORN_BENCH_ACCOUNTS, YORN_BENCH_CONFIG);

    const struct
    {
        const char *name;
        void (*run)();
    } groups[] = {
        {"window", runWindowCases},
        {"accountpages", runAccountPagesCases},
        {"translator", runTranslatorCases},
        {"trips", runTripsCases},
        {"bookings", runBookingsCases},
        {"chat", runChatCases},
    };
    // Named groups alone when some are given, for profiling one of them.
    const QStringList chosen = application.arguments().mid(1);
    for (const QString &name : chosen) {
        const bool known = std::any_of(std::begin(groups), std::end(groups),
            [&name](const auto &group) { return name == QLatin1String(group.name); });
        if (!known) {
            std::fprintf(stderr, "unknown case group %s; groups:", qPrintable(name));
            for (const auto &group : groups)
                std::fprintf(stderr, " %s", group.name);
            std::fprintf(stderr, "\n");
            return 2;
        }
    }
    for (const auto &group : groups) {
        if (chosen.isEmpty() || chosen.contains(QLatin1String(group.name)))
            group.run();
    }
    return 0;
}
