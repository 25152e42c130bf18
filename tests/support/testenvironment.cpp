#include "testenvironment.h"

#include "paintingsetup.h"
#include "portreservation.h"
#include "testdeployment.h"

#include <QSslConfiguration>
#include <QTemporaryDir>

namespace {

QTemporaryDir &privateFolder()
{
    static QTemporaryDir folder;
    return folder;
}

PortReservation &reservation()
{
    static PortReservation reserved;
    return reserved;
}

} // namespace

namespace TestEnvironment {

void prepare()
{
    preparePainting();
    // The settings folder and the runtime folder below both point at the same private temporary
    // folder.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QSettings' native format on this platform lives under XDG_CONFIG_HOME.
    qputenv("XDG_CONFIG_HOME", privateFolder().path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", privateFolder().path().toUtf8());
    // A port of 0 means the reservation failed, and nothing can run without one, so the program
    // ends with the reservation's own message.
    if (reservation().port() == 0)
        qFatal("%s", qPrintable(reservation().errorString()));
}

void deploy(const char *accountsTemplate, const char *configTemplate)
{
    const QString error = TestDeployment::install(port(), QString::fromUtf8(accountsTemplate),
        QString::fromUtf8(configTemplate), privateFolder().filePath(QStringLiteral("deployment")));
    if (!error.isEmpty())
        qFatal("test deployment: %s", qPrintable(error));
    trustLocalCertificateAuthority();
}

void trustLocalCertificateAuthority()
{
    // Adds ca.pem to the process-wide default TLS configuration, so every later connection that
    // starts from the default accepts certificates issued by that CA.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(tlsFile(QStringLiteral("ca.pem")));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

quint16 port()
{
    return reservation().port();
}

QString baseUrl()
{
    return QStringLiteral("https://127.0.0.1:%1").arg(port());
}

QString tlsFile(const QString &name)
{
    // YORN_TLS_DIR is a string literal defined by the build and joined to "/" at compile time; for
    // example, "ca.pem" becomes "<dir>/ca.pem".
    return QStringLiteral(YORN_TLS_DIR "/") + name;
}

QString rulesFile()
{
    return QStringLiteral(YORN_DATABASE_RULES);
}

QString openRulesFile()
{
    return QStringLiteral(YORN_OPEN_DATABASE_RULES);
}

StandInServer::Options standInOptions()
{
    StandInServer::Options options;
    options.certificateFile = tlsFile(QStringLiteral("server.pem"));
    options.keyFile = tlsFile(QStringLiteral("server.key"));
    options.rulesFile = rulesFile();
    options.testRoutes = true;
    options.apiKey = QStringLiteral("test-web-api-key");
    return options;
}

std::unique_ptr<StandInServer> startStandIn()
{
    return startStandIn(standInOptions());
}

std::unique_ptr<StandInServer> startStandIn(
    const StandInServer::Options &options, quint16 listeningPort)
{
    auto server = std::make_unique<StandInServer>(options);
    if (!server->start(listeningPort)) {
        qWarning("stand-in: %s", qPrintable(server->errorString()));
        return nullptr;
    }
    return server;
}

} // namespace TestEnvironment
