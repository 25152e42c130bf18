#include "cases.h"
#include "testenvironment.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Offscreen, with a private settings folder, a port of its own and the build's CA, as the
    // tests run.
    TestEnvironment::prepare();
    QApplication application(argc, argv);
    TestEnvironment::deploy(YORN_BENCH_ACCOUNTS, YORN_BENCH_CONFIG);

    runWindowCases();
    runAccountPagesCases();
    runTranslatorCases();
    runTripsCases();
    runBookingsCases();
    runChatCases();
    return 0;
}
