#include "testenvironment.h"

#include <QSslConfiguration>
#include <QTemporaryDir>

namespace {
quint16 testPort = 0;

QTemporaryDir &settingsFolder()
{
    static QTemporaryDir folder;
    return folder;
}
} // namespace

namespace TestEnvironment {

void prepare(quint16 port)
{
    testPort = port;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QSettings' native format on this platform lives under XDG_CONFIG_HOME.
    qputenv("XDG_CONFIG_HOME", settingsFolder().path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", settingsFolder().path().toUtf8());
}

void trustLocalCertificateAuthority()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(tlsFile(QStringLiteral("ca.pem")));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

quint16 port()
{
    return testPort;
}

QString baseUrl()
{
    return QStringLiteral("https://127.0.0.1:%1").arg(testPort);
}

QString tlsFile(const QString &name)
{
    return QStringLiteral(YORN_TLS_DIR "/") + name;
}

StandInServer::Options standInOptions()
{
    StandInServer::Options options;
    options.certificateFile = tlsFile(QStringLiteral("server.pem"));
    options.keyFile = tlsFile(QStringLiteral("server.key"));
    options.testRoutes = true;
    options.apiKey = QStringLiteral("test-web-api-key");
    return options;
}

std::unique_ptr<StandInServer> startStandIn()
{
    return startStandIn(standInOptions());
}

std::unique_ptr<StandInServer> startStandIn(const StandInServer::Options &options)
{
    auto server = std::make_unique<StandInServer>(options);
    if (!server->start(testPort))
        return nullptr;
    return server;
}

} // namespace TestEnvironment
