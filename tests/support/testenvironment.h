#ifndef TESTENVIRONMENT_H
#define TESTENVIRONMENT_H

#include "standinserver.h"

#include <QApplication>
#include <QString>
#include <QTest>

#include <memory>

// Every test program gets its own loopback port, settings folder and stand-in backend,
// so test programs can run in parallel without meeting each other.
namespace TestEnvironment {

// Before the application object: offscreen windows and a private user-settings folder.
void prepare(quint16 port);
// After it: trust the build's local CA, as the demo does, and nothing else.
void trustLocalCertificateAuthority();

quint16 port();
QString baseUrl(); // https://127.0.0.1:<port>
QString tlsFile(const QString &name);

// What startStandIn() uses: the build's TLS material, test routes on, and the API key of
// the test deployments.
StandInServer::Options standInOptions();
// A stand-in on this program's port; null when it cannot listen.
std::unique_ptr<StandInServer> startStandIn();
std::unique_ptr<StandInServer> startStandIn(const StandInServer::Options &options);

} // namespace TestEnvironment

#define YORN_TEST_MAIN(TestObject)                                                                 \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        TestEnvironment::prepare(YORN_TEST_PORT);                                                  \
        QApplication application(argc, argv);                                                      \
        TestEnvironment::trustLocalCertificateAuthority();                                         \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

#endif
