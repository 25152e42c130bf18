/*
 * Reads the command line into StandInServer::Options, starts the server on the requested loopback
 * port and prints the address it serves. When --seed-demo is set and DemoSeed::isNeeded finds the
 * demo workspace missing, a DemoSeed is run against the server's own address, and the ready line
 * waits for it to succeed. Otherwise the ready line is printed at once. In both cases the event
 * loop keeps the process serving.
 */
#include "demoseed.h"
#include "standinserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("yorn-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local HTTPS stand-in for the console's hosted backend."));
    parser.addHelpOption();
    // The default is 8443. The value is read as text here and checked as a number below.
    const QCommandLineOption portOption(QStringLiteral("port"),
        QStringLiteral("Port on loopback; 0 lets the system choose one."), QStringLiteral("port"),
        QStringLiteral("8443"));
    const QCommandLineOption dataOption(QStringLiteral("data"),
        QStringLiteral("Folder that keeps the data."), QStringLiteral("folder"));
    const QCommandLineOption certificateOption(QStringLiteral("certificate"),
        QStringLiteral("Server certificate (PEM)."), QStringLiteral("file"));
    const QCommandLineOption keyOption(
        QStringLiteral("key"), QStringLiteral("Server private key (PEM)."), QStringLiteral("file"));
    const QCommandLineOption rulesOption(QStringLiteral("rules"),
        QStringLiteral("Security rules of the database."), QStringLiteral("file"),
        QStringLiteral(YORN_DATABASE_RULES));
    const QCommandLineOption testRoutesOption(
        QStringLiteral("test-routes"), QStringLiteral("Serve the /__test/ routes."));
    const QCommandLineOption apiKeyOption(QStringLiteral("api-key"),
        QStringLiteral("Web API key the accounts service accepts."), QStringLiteral("key"));
    const QCommandLineOption seedDemoOption(QStringLiteral("seed-demo"),
        QStringLiteral("Fill in the demo workspace where the data lacks it."));
    parser.addOptions({portOption, dataOption, certificateOption, keyOption, rulesOption,
        testRoutesOption, apiKeyOption, seedDemoOption});
    parser.process(application);

    StandInServer::Options options;
    options.dataFolder = parser.value(dataOption);
    options.certificateFile = parser.value(certificateOption);
    options.keyFile = parser.value(keyOption);
    options.rulesFile = parser.value(rulesOption);
    options.testRoutes = parser.isSet(testRoutesOption);
    options.apiKey = parser.value(apiKeyOption);

    bool isPort = false;
    // toUInt fails on text that is not a number. Values above 65535 parse but are no port. Both
    // cases end with status 1 before any server is built.
    const uint requestedPort = parser.value(portOption).toUInt(&isPort);
    if (!isPort || requestedPort > 65535) {
        QTextStream(stderr) << "yorn-standin: no port: " << parser.value(portOption) << '\n';
        return 1;
    }
    StandInServer server(options);
    QTextStream out(stdout);
    if (!server.start(quint16(requestedPort))) {
        QTextStream(stderr) << "yorn-standin: " << server.errorString() << '\n';
        return 1;
    }
    // Read back from the server rather than taken from requestedPort, so that with --port 0 the
    // printed address carries the port the system chose.
    const quint16 port = server.port();
    out << "yorn-standin: serving https://localhost:" << port << Qt::endl;

    // What waits for the stand-in (the demo command) waits for this line.
    const auto announceReady = [&out]() { out << "yorn-standin: ready" << Qt::endl; };
    // Declared at main's scope so that the seed lives on while its asynchronous run goes on inside
    // exec.
    std::unique_ptr<DemoSeed> seed;
    // Demo data: the credentials are build settings of the demo, never part of the console.
    const DemoSeed::Account administrator {
        QStringLiteral(YORN_DEMO_ADMIN_EMAIL), QStringLiteral(YORN_DEMO_ADMIN_PASSWORD)};
    if (parser.isSet(seedDemoOption) && DemoSeed::isNeeded(server, administrator)) {
        seed = std::make_unique<DemoSeed>(server,
            QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port)), options.apiKey,
            QSslCertificate::fromPath(options.certificateFile).value(0));
        // An empty error means success. A non-empty error asks the event loop to exit with status
        // 1 and never prints the ready line.
        seed->run(administrator, [&out, administrator, announceReady](QString error) {
            if (!error.isEmpty()) {
                QTextStream(stderr) << "yorn-standin: demo workspace not made: " << error << '\n';
                QCoreApplication::exit(1);
                return;
            }
            out << "yorn-standin: demo workspace " << DemoSeed::serverName << " made; sign in as "
                << administrator.email << " with the password " << administrator.password
                << Qt::endl;
            announceReady();
        });
    } else {
        // Without seeding, the ready line comes straight after the serving line.
        announceReady();
    }
    return QCoreApplication::exec();
}
