/*
 * Runs the accounts service of the Firebase emulator as a node child process for one test program
 * and puts an https front on it. start() first has configure() write firebase.json with three
 * ports held by reservations. It then launches node in a new session with its home and temporary
 * folders in the object's own folder, and polls the accounts port until it accepts connections.
 * Next it switches on improved e-mail privacy through the emulator's configuration endpoint, and
 * finally has a TlsTerminator listen on the given https port and forward to the plain port. stop()
 * drops the terminator and signals the whole process group; the destructor calls it.
 */
#include "authemulator.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

QString firebaseProgram()
{
    // YORN_EMULATOR_DIR comes from the build as a string literal and is joined with the rest by
    // literal concatenation.
    return QStringLiteral(YORN_EMULATOR_DIR "/node_modules/firebase-tools/lib/bin/firebase.js");
}

bool answers(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // A single connection attempt that waits at most 200 ms; a refused or slow connect counts as
    // not answering.
    return socket.waitForConnected(200);
}

} // namespace

bool AuthEmulator::installed()
{
    // Both the package's script and a node on PATH are needed, since start() runs the script with
    // node.
    return QFileInfo::exists(firebaseProgram())
        && !QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty();
}

AuthEmulator::~AuthEmulator()
{
    stop();
}

QString AuthEmulator::start(quint16 httpsPort)
{
    // Writing the configuration first also checks that the temporary folder and all three port
    // reservations exist.
    const QString configError = configure();
    if (!configError.isEmpty())
        return configError;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Its settings, update checks and hub locator stay in this run's own folder.
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "TMPDIR"})
        environment.insert(QString::fromLatin1(name), folder.path());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder.path());
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A process group of its own, so stop() reaches every process it starts; and should this
    // program die without stopping it, it is told to end too.
    process.setChildProcessModifier([]() {
        ::setsid();
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    // The config path is absolute, so the emulator reads this run's firebase.json whatever its
    // working directory.
    process.start(QStandardPaths::findExecutable(QStringLiteral("node")),
        {firebaseProgram(), QStringLiteral("emulators:start"), QStringLiteral("--only"),
            QStringLiteral("auth"), QStringLiteral("--project"), QString::fromLatin1(projectId),
            QStringLiteral("--config"), folder.filePath(QStringLiteral("firebase.json"))});
    if (!process.waitForStarted())
        return QStringLiteral("node did not start: ") + process.errorString();

    // The emulator gets up to two minutes, checked every 200 ms; if node exits early the wait ends
    // and node's merged output is returned so the cause shows.
    const QDeadlineTimer deadline(120000);
    // While nothing listens, a reservation makes connections refused, so answers() turns true only
    // once the emulator itself listens on the reserved port.
    while (!answers(httpPort)) {
        if (process.state() == QProcess::NotRunning || deadline.hasExpired())
            return QStringLiteral("the accounts emulator did not come up:\n")
                + QString::fromLocal8Bit(process.readAll());
        QTest::qWait(200);
    }

    QNetworkAccessManager network;
    QNetworkRequest request(
        QUrl(QStringLiteral("http://127.0.0.1:%1/emulator/v1/projects/%2/config")
                 .arg(httpPort)
                 .arg(QString::fromLatin1(projectId))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QJsonObject privacy {{QStringLiteral("emailPrivacyConfig"),
        QJsonObject {{QStringLiteral("enableImprovedEmailPrivacy"), true}}}};
    // The PATCH goes straight to the plain port; a reply still unfinished after ten seconds or
    // ending in error makes start fail with its error text.
    QNetworkReply *reply = network.sendCustomRequest(
        request, "PATCH", QJsonDocument(privacy).toJson(QJsonDocument::Compact));
    if (!QTest::qWaitFor([reply]() { return reply->isFinished(); }, 10000)
        || reply->error() != QNetworkReply::NoError)
        return QStringLiteral("the accounts emulator refused its configuration: ")
            + reply->errorString();

    // https opens only after the configuration succeeded, so the client never reaches an emulator
    // without the privacy setting.
    terminator = std::make_unique<TlsTerminator>(httpPort);
    if (!terminator->listen(httpsPort))
        return QStringLiteral("no https on port %1").arg(httpsPort);
    return QString();
}

void AuthEmulator::stop()
{
    // The terminator goes first so no new https connection is forwarded while the emulator shuts
    // down; it is reset even when node never ran.
    terminator.reset();
    if (process.state() == QProcess::NotRunning)
        return;
    // Since the child called setsid, its process id is also its group id, and a negative id
    // signals the whole group.
    const pid_t group = pid_t(process.processId());
    ::kill(-group, SIGTERM);
    // Ten seconds for a clean end, then SIGKILL and five more seconds to reap it.
    if (!process.waitForFinished(10000)) {
        ::kill(-group, SIGKILL);
        process.waitForFinished(5000);
    }
    // Whatever it started and left behind goes too.
    ::kill(-group, SIGKILL);
}

QString AuthEmulator::configure()
{
    if (!folder.isValid())
        return QStringLiteral("no temporary folder");
    // The emulator listens on ports that this program holds for it (node reuses addresses too),
    // so no other socket can take them before it does.
    for (PortReservation &reservation : reservations) {
        // A failed reservation has port 0 and its error string says why; that string is returned.
        if (reservation.port() == 0)
            return reservation.errorString();
    }
    // The accounts port is both where the emulator serves and what start() polls and forwards to.
    httpPort = reservations[0].port();
    const auto listen = [](quint16 port) {
        return QJsonObject {
            {QStringLiteral("host"), QStringLiteral("127.0.0.1")}, {QStringLiteral("port"), port}};
    };
    // Accounts, hub and logging take reservations 0, 1 and 2 in that order; the web UI is off so
    // it opens no further port.
    const QJsonObject emulators {{QStringLiteral("auth"), listen(reservations[0].port())},
        {QStringLiteral("hub"), listen(reservations[1].port())},
        {QStringLiteral("logging"), listen(reservations[2].port())},
        {QStringLiteral("ui"), QJsonObject {{QStringLiteral("enabled"), false}}}};
    QFile config(folder.filePath(QStringLiteral("firebase.json")));
    if (!config.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write the emulator's configuration");
    // The file holds a single "emulators" object with these entries.
    config.write(QJsonDocument(QJsonObject {{QStringLiteral("emulators"), emulators}}).toJson());
    return QString();
}
