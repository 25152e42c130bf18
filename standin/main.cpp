#include "standinserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("yorn-standin"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
            QStringLiteral("Local HTTPS stand-in for the console's hosted backend."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port on loopback."),
                                        QStringLiteral("port"), QStringLiteral("8443"));
    const QCommandLineOption dataOption(QStringLiteral("data"),
                                        QStringLiteral("Folder that keeps the data."),
                                        QStringLiteral("folder"));
    const QCommandLineOption certificateOption(QStringLiteral("certificate"),
                                               QStringLiteral("Server certificate (PEM)."),
                                               QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("key"),
                                       QStringLiteral("Server private key (PEM)."),
                                       QStringLiteral("file"));
    const QCommandLineOption testRoutesOption(QStringLiteral("test-routes"),
                                              QStringLiteral("Serve the /__test/ routes."));
    parser.addOptions({portOption, dataOption, certificateOption, keyOption, testRoutesOption});
    parser.process(application);

    StandInServer::Options options;
    options.dataFolder = parser.value(dataOption);
    options.certificateFile = parser.value(certificateOption);
    options.keyFile = parser.value(keyOption);
    options.testRoutes = parser.isSet(testRoutesOption);

    StandInServer server(options);
    const quint16 port = quint16(parser.value(portOption).toUInt());
    QTextStream out(stdout);
    if (!server.start(port)) {
        QTextStream(stderr) << "yorn-standin: cannot serve HTTPS on port " << port << '\n';
        return 1;
    }
    out << "yorn-standin: serving https://localhost:" << port << Qt::endl;
    return QCoreApplication::exec();
}
