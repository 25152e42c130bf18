#ifndef TESTENVIRONMENT_H
#define TESTENVIRONMENT_H

#include "standinserver.h"

#include <QApplication>
#include <QString>
#include <QTest>

#include <memory>

// Every test program gets a loopback port from the operating system, its own settings folder
// and its own stand-in backend, so test programs, and whole test runs, can run side by side
// without meeting each other.
namespace TestEnvironment {

// Before the application object: the console's painting setup, offscreen windows, a private
// user-settings folder and the program's port, reserved for its whole run.
void prepare();
// After it: the deployment the client reads, pointed at the program's port (the accounts
// address from its template, with @port@ standing for the port; the configuration from its
// template, or the one built in when that is empty), and trust in the build's local CA, as
// the demo has. Ends the program when the deployment cannot be made.
void deploy(const char *accountsTemplate, const char *configTemplate);
void trustLocalCertificateAuthority();

quint16 port();
QString baseUrl(); // https://127.0.0.1:<port>
QString tlsFile(const QString &name);
// The database rules that the demo and the tests use.
QString rulesFile();
// Rules that grant every request, for tests of what the rules do not decide.
QString openRulesFile();

// What startStandIn() uses: the build's TLS material, the project's database rules, test
// routes on, and the API key of the test deployments.
StandInServer::Options standInOptions();
// A stand-in on this program's port, or on the one given (0: one the system chooses); null when
// it cannot listen.
std::unique_ptr<StandInServer> startStandIn();
std::unique_ptr<StandInServer> startStandIn(
    const StandInServer::Options &options, quint16 listeningPort = port());

} // namespace TestEnvironment

#define YORN_TEST_MAIN(TestObject)                                                                 \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        TestEnvironment::prepare();                                                                \
        QApplication application(argc, argv);                                                      \
        TestEnvironment::deploy(YORN_TEST_ACCOUNTS, YORN_TEST_CONFIG);                             \
        TestObject test;                                                                           \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

#endif
