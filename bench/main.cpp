#include "cases.h"
#include "testenvironment.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Offscreen, with a private settings folder and the build's CA, as the tests run.
    TestEnvironment::prepare(YORN_BENCH_PORT);
    QApplication application(argc, argv);
    TestEnvironment::trustLocalCertificateAuthority();

    runWindowCases();
    runChatCases();
    return 0;
}
