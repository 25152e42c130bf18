/*
 * Points the test program's build settings at loopback services and installs the branding
 * configuration as a resource. The BuildSettings pointers refer to fixed buffers here, so install
 * and setServiceAddresses rewrite their contents at run time without changing the pointers.
 * install puts the port into the accounts address and the configuration template. When a template
 * is given, it then writes it with a resource list, compiles it with rcc and registers the result.
 */
#include "testdeployment.h"

#include "buildsettings.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QResource>

namespace {

// Room for every loopback address a test deployment names.
constexpr int addressCapacity = 256;
char accountsAddress[addressCapacity];
char storageAddress[addressCapacity];
char functionsAddress[addressCapacity];

bool fill(char (&buffer)[addressCapacity], const QString &address)
{
    const QByteArray text = address.toUtf8();
    // An address needs its bytes plus a terminating zero, so 255 UTF-8 bytes fit and 256 are
    // refused, leaving the buffer as it was.
    if (text.size() >= addressCapacity)
        return false;
    qstrncpy(buffer, text.constData(), addressCapacity);
    return true;
}

bool writeFile(const QString &fileName, const QByteArray &contents)
{
    QFile file(fileName);
    // Fails on a short write too, not only when the file cannot be opened.
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// Qt's own resource compiler makes the configuration into a resource file, as the build does
// for the console.
QString registerConfiguration(const QByteArray &configuration, const QString &folder)
{
    const QDir directory(folder);
    const QString resourceList = directory.filePath(QStringLiteral("deployment.qrc"));
    const QString resource = directory.filePath(QStringLiteral("deployment.rcc"));
    // The file sits at branding/firebase.json under the folder and the resource list names it
    // relative to itself, so once registered it is found as :/branding/firebase.json.
    if (!directory.mkpath(QStringLiteral("branding"))
        || !writeFile(directory.filePath(QStringLiteral("branding/firebase.json")), configuration)
        || !writeFile(resourceList,
            "<RCC><qresource prefix=\"/\"><file>branding/firebase.json</file></qresource></RCC>"))
        return QStringLiteral("cannot write the test deployment into ") + folder;
    QProcess compiler;
    compiler.setProcessChannelMode(QProcess::MergedChannels);
    // Binary output without compression gives a standalone .rcc file that registerResource can
    // load at run time.
    compiler.start(QStringLiteral(YORN_RCC_PROGRAM),
        {QStringLiteral("--binary"), QStringLiteral("--no-compress"), resourceList,
            QStringLiteral("-o"), resource});
    // Fails on timeout, crash or a nonzero exit, reporting rcc's merged output and the process
    // error text.
    if (!compiler.waitForFinished(30000) || compiler.exitStatus() != QProcess::NormalExit
        || compiler.exitCode() != 0)
        return QStringLiteral("rcc could not make the test configuration: ")
            + QString::fromLocal8Bit(compiler.readAll()) + compiler.errorString();
    if (!QResource::registerResource(resource))
        return QStringLiteral("cannot register ") + resource;
    return QString();
}

} // namespace

namespace BuildSettings {
// Constant pointers to the buffers above; readers see whatever fill last wrote there.
const char *const accountsBaseUrl = accountsAddress;
const char *const storageBaseUrl = storageAddress;
const char *const functionsBaseUrl = functionsAddress;
} // namespace BuildSettings

namespace TestDeployment {

QString install(quint16 port, const QString &accountsTemplate, const QString &configTemplate,
    const QString &folder)
{
    const QString portText = QString::number(port);
    // Storage uses this https origin as it is, and functions use it followed by /functions/.
    const QString origin = QStringLiteral("https://127.0.0.1:") + portText;
    QString accounts = accountsTemplate;
    accounts.replace(QStringLiteral("@port@"), portText);
    if (!setServiceAddresses(accounts, origin, origin + QStringLiteral("/functions/")))
        return QStringLiteral("a test service address is too long");
    // An empty template path sets only the addresses and registers no resource.
    if (configTemplate.isEmpty())
        return QString();

    QFile templateFile(configTemplate);
    if (!templateFile.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read ") + configTemplate;
    QByteArray configuration = templateFile.readAll();
    // Every @port@ in the template is replaced, as in the accounts address.
    configuration.replace("@port@", portText.toLatin1());
    return registerConfiguration(configuration, folder);
}

bool setServiceAddresses(const QString &accounts, const QString &storage, const QString &functions)
{
    // Buffers are filled in order and filling stops at the first address that is too long, so
    // earlier buffers may already hold new values.
    return fill(accountsAddress, accounts) && fill(storageAddress, storage)
        && fill(functionsAddress, functions);
}

} // namespace TestDeployment
