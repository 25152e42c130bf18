#include "qmain.h"

#include <QSslConfiguration>

// The demo talks to the local stand-in, whose certificate is signed by the build's own CA:
// trust that CA beside the system's, and verify every connection as usual.
int main(int argc, char *argv[])
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.addCaCertificates(QStringLiteral(YORN_DEMO_CA_FILE));
    QSslConfiguration::setDefaultConfiguration(configuration);
    return qMain(argc, argv);
}
