#include "qmain.h"

#include <QCoreApplication>
#include <QSslConfiguration>

namespace {

// The demo talks to the local stand-in, whose certificate is signed by the build's own CA:
// trust that CA beside the system's, and verify every connection as usual. This runs once the
// application object exists, before the window makes its first request.
void trustLocalCertificateAuthority()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QStringLiteral(YORN_DEMO_CA_FILE));
    QSslConfiguration::setDefaultConfiguration(configuration);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(trustLocalCertificateAuthority)

int main(int argc, char *argv[])
{
    return qMain(argc, argv);
}
