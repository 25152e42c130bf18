#include "bodylimits.h"
#include "functionsservice.h"
#include "idtokens.h"
#include "testenvironment.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Sent as the ?key= query parameter of every account route.
const QString apiKey = QStringLiteral("test-web-api-key");
// Bucket name used to build the storage object paths.
const QString bucket = QStringLiteral("data-test.appspot.com");

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// Result of one request: status stays 0 when no reply finished in time, and body is the parsed
// JSON or undefined when the reply was not JSON.
struct Answer
{
    int status = 0; // 0: no answer
    QJsonValue body;
};

// Sends one HTTPS request to the local port and waits for it. A fresh QNetworkAccessManager per
// call means calls share no connection.
Answer ask(quint16 port, const QByteArray &method, const QString &target,
    const QByteArray &body = QByteArray(), const Headers &headers = {})
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port) + target));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Raw headers are set after the JSON default, so a Content-Type among them, as in coverUpload,
    // replaces application/json.
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = network.sendCustomRequest(request, method, body);
    Answer answer;
    // Waits at most 20 seconds. On timeout the answer keeps status 0 and the unfinished reply is
    // still deleted.
    if (QTest::qWaitFor([reply]() { return reply->isFinished(); }, 20000)) {
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Wrapping the reply in brackets lets a bare scalar such as "Internal server error."
        // parse, since fromJson needs an array or object at the top. An empty reply becomes "[]"
        // and at(0) gives undefined.
        answer.body = QJsonDocument::fromJson("[" + reply->readAll() + "]").array().at(0);
    }
    delete reply;
    return answer;
}

// Whatever the stand-in answers to bytes sent as they are, in two pieces, until it closes the
// connection; empty when it keeps it open.
QByteArray rawAnswer(quint16 port, const QByteArray &request)
{
    // A plain QSslSocket sends exactly the given bytes, so a head can announce a Content-Length
    // whose body never follows.
    QSslSocket socket;
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    if (!QTest::qWaitFor([&socket]() { return socket.isEncrypted(); }, 10000))
        return QByteArray();
    // The first half goes out and is drained before the second, so the server must handle a
    // request that arrives in pieces. For 10 bytes: bytes 0 to 4, then 5 to 9.
    socket.write(request.left(request.size() / 2));
    if (!QTest::qWaitFor([&socket]() { return socket.bytesToWrite() == 0; }, 10000))
        return QByteArray();
    socket.write(request.mid(request.size() / 2));
    QByteArray answer;
    // Reads until the server drops the connection. A connection still open after 10 seconds yields
    // an empty result, which fails any status check on it.
    const bool closed = QTest::qWaitFor(
        [&]() {
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    // A last readAll picks up bytes that arrived together with the close.
    return closed ? answer + socket.readAll() : QByteArray();
}

// Every file of the folder with its bytes.
QMap<QString, QByteArray> filesIn(const QString &folder)
{
    QMap<QString, QByteArray> files;
    // Hidden files and subfolders are included, so blobs under storage/ appear with keys such as
    // storage/<hash> relative to the folder.
    QDirIterator entries(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        QFile file(entries.next());
        file.open(QIODevice::ReadOnly);
        files.insert(QDir(folder).relativeFilePath(file.fileName()), file.readAll());
    }
    return files;
}

// Returns the file's name only when every byte was written, otherwise an empty string, which
// callers test with isEmpty.
QString writeFile(const QString &fileName, const QByteArray &contents)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return QString();
    return file.fileName();
}

// The stand-in program's arguments for a data folder; it listens on a port of its own.
QStringList programArguments(const QString &data, const QString &rules)
{
    // Port 0 lets the program pick a free port, which it then reports on its "serving" line for
    // readyPort to read.
    return {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--data"), data,
        QStringLiteral("--certificate"), TestEnvironment::tlsFile(QStringLiteral("server.pem")),
        QStringLiteral("--key"), TestEnvironment::tlsFile(QStringLiteral("server.key")),
        QStringLiteral("--rules"), rules};
}

// The port of a started stand-in program, once it is ready; 0 when it never is.
quint16 readyPort(QProcess &standIn)
{
    // Collects standard output until the ready line appears or the process stops. A stopped
    // process also ends the wait, but then the pattern below finds no port.
    QByteArray output;
    if (!QTest::qWaitFor(
            [&]() {
                output += standIn.readAllStandardOutput();
                return output.contains("yorn-standin: ready\n")
                    || standIn.state() == QProcess::NotRunning;
            },
            10000))
        return 0;
    static const QRegularExpression serving(QStringLiteral("serving https://localhost:(\\d+)\n"));
    return quint16(serving.match(QString::fromUtf8(output)).captured(1).toUInt());
}

// How saving fails: through the writer, for every data file or for one; or, for the outbox that
// is appended to without it, a folder in its place.
enum Disk { FullDisk, ReadOnlyFolder, OutboxIsFolder };
// Selects the request that refusesChangesItCannotSave makes once saving fails. MemberAdded makes
// none and calls the functions service directly.
enum Change {
    DatabaseWrite,
    DatabasePush,
    DatabaseDelete,
    SignUp,
    Upload,
    // A wrong code is still a change to save: its row expects the failure to be logged for
    // services.json.
    CodeTried,
    // Requesting a code appends to outbox.txt, the case that OutboxIsFolder breaks.
    CodeRequested,
    MemberAdded
};

} // namespace

// What the stand-in keeps in its data folder, and what it keeps in memory.
class StandInDataTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Each _data slot fills the rows that the slot of the same name after it runs once per row.
    void refusesChangesItCannotSave_data();
    void refusesChangesItCannotSave();
    void acknowledgesOnlyWhatReachesAFullDisk_data();
    void acknowledgesOnlyWhatReachesAFullDisk();
    void refusesToStartOnDamagedData_data();
    void refusesToStartOnDamagedData();
    void refusesBodiesAboveTheLimit_data();
    void refusesBodiesAboveTheLimit();
    void limitsWholeBodies_data();
    void limitsWholeBodies();
    void keepsRequestsOnlyForTests_data();
    void keepsRequestsOnlyForTests();

private:
    std::unique_ptr<StandInServer> startInFolder(const QString &data, bool testRoutes = false);

    // Lives for the whole run and holds the rules file shared by every start.
    QTemporaryDir folder;
    // Path of the open rules file; empty until initTestCase has written it.
    QString openRules;
};

// Rules that allow every read and write, so a refusal can only come from the disk or the limits,
// not from the rules.
void StandInDataTest::initTestCase()
{
    QVERIFY(folder.isValid());
    openRules = writeFile(folder.filePath(QStringLiteral("open.rules.json")),
        R"({"rules": {".read": true, ".write": true}})");
    QVERIFY(!openRules.isEmpty());
}

// Every server of this test uses the open rules. testRoutes decides whether the server records the
// requests it receives, which two tests read back.
std::unique_ptr<StandInServer> StandInDataTest::startInFolder(const QString &data, bool testRoutes)
{
    StandInServer::Options options = TestEnvironment::standInOptions();
    options.dataFolder = data;
    options.rulesFile = openRules;
    options.testRoutes = testRoutes;
    return TestEnvironment::startStandIn(options, 0);
}

void StandInDataTest::refusesChangesItCannotSave_data()
{
    // disk holds a Disk value and change a Change value, both carried as int.
    QTest::addColumn<int>("disk");
    QTest::addColumn<QString>("failing"); // the one file that cannot be saved; empty: every file
    QTest::addColumn<int>("change");
    QTest::addColumn<QJsonValue>("error"); // members of the answer's "error"; null: no request
    QTest::addColumn<QString>("logged"); // pattern of the log line, after the data folder

    // Database routes answer with a plain string error; the other services answer with objects, of
    // which only the listed members are compared.
    const QJsonValue database(QStringLiteral("Internal server error."));
    const QJsonValue accounts(QJsonObject {{QStringLiteral("code"), 500},
        {QStringLiteral("message"),
            QStringLiteral("INTERNAL_ERROR : the change could not be saved")},
        {QStringLiteral("status"), QStringLiteral("INTERNAL")}});
    const QJsonValue functions(QJsonObject {{QStringLiteral("message"), QStringLiteral("INTERNAL")},
        {QStringLiteral("status"), QStringLiteral("INTERNAL")}});
    const QJsonValue storage(QJsonObject {{QStringLiteral("code"), 500},
        {QStringLiteral("message"), QStringLiteral("The object could not be saved.")}});
    // Builds the pattern for the log line that names the unsaved file and why.
    const auto unsaved = [](const QString &file) {
        return file + QStringLiteral(" could not be saved: not every byte was written");
    };
    // Dots are escaped because these names go into the regular expression of the log line.
    const QString databaseFile = QStringLiteral("database\\.json");
    const QString servicesFile = QStringLiteral("services\\.json");
    // Six changes under each of two disks give twelve rows, all with an empty failing name, so
    // every file write fails.
    for (const int disk : {FullDisk, ReadOnlyFolder}) {
        const QString where
            = disk == FullDisk ? QStringLiteral("full disk: ") : QStringLiteral("read-only: ");
        QTest::newRow(qPrintable(where + QStringLiteral("database write")))
            << disk << QString() << int(DatabaseWrite) << database << unsaved(databaseFile);
        QTest::newRow(qPrintable(where + QStringLiteral("database push")))
            << disk << QString() << int(DatabasePush) << database << unsaved(databaseFile);
        QTest::newRow(qPrintable(where + QStringLiteral("database delete")))
            << disk << QString() << int(DatabaseDelete) << database << unsaved(databaseFile);
        QTest::newRow(qPrintable(where + QStringLiteral("sign-up")))
            << disk << QString() << int(SignUp) << accounts << unsaved(servicesFile);
        QTest::newRow(qPrintable(where + QStringLiteral("upload")))
            << disk << QString() << int(Upload) << storage
            << unsaved(QStringLiteral("storage/[0-9a-f]{64}"));
        QTest::newRow(qPrintable(where + QStringLiteral("server code tried")))
            << disk << QString() << int(CodeTried) << functions << unsaved(servicesFile);
    }
    // The second of two saves fails: the first must not stay behind.
    QTest::newRow("full disk: upload's metadata")
        << int(FullDisk) << QStringLiteral("services.json") << int(Upload) << storage
        << unsaved(servicesFile);
    // No request is made, so error is null; the member is added in-process and must be refused
    // with only database.json failing.
    QTest::newRow("full disk: member's database entry")
        << int(FullDisk) << QStringLiteral("database.json") << int(MemberAdded) << QJsonValue()
        << unsaved(databaseFile);
    // Here the writer stays sound and outbox.txt is a directory, so the operating system's own
    // error text follows, hence the .+ pattern.
    QTest::newRow("outbox is a folder")
        << int(OutboxIsFolder) << QString() << int(CodeRequested)
        << QJsonValue(QJsonObject {
               {QStringLiteral("message"),
                   QStringLiteral("Il codice non è stato inviato: riprova più tardi.")},
               {QStringLiteral("status"), QStringLiteral("INTERNAL")}})
        << QStringLiteral("outbox\\.txt could not be saved: .+");
}

// Seeds acknowledged data, breaks saving, makes one change, then checks it was refused, that
// nothing on disk or in memory moved, and that a restart serves exactly the seeded data.
void StandInDataTest::refusesChangesItCannotSave()
{
    QFETCH(int, disk);
    QFETCH(QString, failing);
    QFETCH(int, change);
    QFETCH(QJsonValue, error);
    QFETCH(QString, logged);

    // A fresh folder per row keeps each row's files apart.
    QTemporaryDir data;
    std::unique_ptr<StandInServer> server = startInFolder(data.path());
    QVERIFY(server);
    // Acknowledged before the disk fails: each must outlive it and a restart.
    const QJsonValue kept(QJsonObject {{QStringLiteral("a"), 1}});
    QCOMPARE(ask(server->port(), "PUT", QStringLiteral("/kept.json"), "{\"a\": 1}").status, 200);
    const Answer signedUp
        = ask(server->port(), "POST", QStringLiteral("/v1/accounts:signUp?key=") + apiKey,
            R"({"email": "kept@x.it", "password": "secret1"})");
    QCOMPARE(signedUp.status, 200);
    const QString uid = signedUp.body.toObject().value(QStringLiteral("localId")).toString();
    // The token is issued straight from the server's token issuer, so no sign-in request is
    // needed.
    const Headers bearer {{"Authorization",
        "Bearer " + server->tokens().issue(uid, QStringLiteral("kept@x.it")).toLatin1()}};
    // Covers go under the uploader's own name, as the storage rules want them.
    const QString cover = QStringLiteral("tripImages%2Fyorn_") + uid.left(12);
    Headers coverUpload = bearer;
    coverUpload.append(std::pair<QByteArray, QByteArray>("Content-Type", "image/jpeg"));
    const QString objects = QStringLiteral("/v0/b/%1/o").arg(bucket);
    const Answer uploaded = ask(server->port(), "POST",
        objects + QStringLiteral("?name=") + cover + QStringLiteral("_kept.jpg"), "kept bytes",
        coverUpload);
    QCOMPARE(uploaded.status, 200);
    // The download URL needs the token returned by the upload; it is fetched only after the
    // restart.
    const QString download = objects + QLatin1Char('/') + cover
        + QStringLiteral("_kept.jpg?alt=media&token=")
        + uploaded.body.toObject().value(QStringLiteral("downloadTokens")).toString();
    // Marks the account's email as verified by editing the accounts record in memory; setRecord
    // must succeed because the disk still works at this point.
    QJsonObject accounts = server->state().record(QStringLiteral("accounts"));
    QJsonObject users = accounts.value(QStringLiteral("users")).toObject();
    QJsonObject user = users.value(uid).toObject();
    user.insert(QStringLiteral("emailVerified"), true);
    users.insert(uid, user);
    accounts.insert(QStringLiteral("users"), users);
    QVERIFY(server->state().setRecord(QStringLiteral("accounts"), accounts));
    // Requests a code for nuovo-server, so the CodeTried row has a code to try against and
    // outbox.txt exists, which the removal below checks.
    QCOMPARE(ask(server->port(), "POST", QStringLiteral("/functions/requestYornServerCode"),
                 R"({"data": {"serverId": "nuovo-server"}})", bearer)
                 .status,
        200);

    if (disk == OutboxIsFolder) {
        // The outbox written by the request above is replaced by a directory of the same name.
        QVERIFY(QFile::remove(data.filePath(QStringLiteral("outbox.txt"))));
        QVERIFY(QDir(data.path()).mkdir(QStringLiteral("outbox.txt")));
    }

    // Snapshots of every file and every in-memory record, compared after the refused change and
    // again after the restart.
    const QMap<QString, QByteArray> filesBefore = filesIn(data.path());
    const QJsonValue treeBefore = server->state().value({});
    const QJsonObject accountsBefore = server->state().record(QStringLiteral("accounts"));
    const QJsonObject storageBefore = server->state().record(QStringLiteral("storage"));
    const QJsonObject codesBefore = server->state().record(QStringLiteral("serverCodes"));
    const QJsonObject membersBefore = server->state().record(QStringLiteral("serverMembers"));
    // Replaces how the server writes files; returning false marks a failed save. With failing set,
    // only that file fails. For the upload's metadata row, the blob writes fully and services.json
    // fails.
    server->state().setWriter([disk, failing](QFileDevice &file, const QByteArray &contents) {
        if (disk == OutboxIsFolder
            || (!failing.isEmpty() && QFileInfo(file.fileName()).fileName() != failing))
            return file.write(contents) == contents.size() && file.flush();
        // A full disk takes part of the bytes; a read-only folder none.
        if (disk == FullDisk)
            file.write(contents.left(contents.size() / 2));
        // A read-only folder writes nothing and fails at once.
        return false;
    });
    // Once in the log, naming the file and why: the client is told only that it failed.
    const QRegularExpression logLine(QStringLiteral("^yorn-standin: ")
        + QRegularExpression::escape(data.path() + QLatin1Char('/')) + logged + QLatin1Char('$'));
    // ignoreMessage fails the test unless the expected line is logged, and failOnWarning fails it
    // on any other "could not be saved" warning.
    QTest::ignoreMessage(QtWarningMsg, logLine);
    QTest::failOnWarning(QRegularExpression(QStringLiteral("could not be saved")));

    Answer answer;
    switch (Change(change)) {
    case DatabaseWrite:
        // Overwrites a member of the seeded object, which would turn its 1 into 2.
        answer = ask(server->port(), "PUT", QStringLiteral("/kept/a.json"), "2");
        break;
    case DatabasePush:
        // A push appends a child under a new key.
        answer = ask(server->port(), "POST", QStringLiteral("/kept.json"), "3");
        break;
    case DatabaseDelete:
        answer = ask(server->port(), "DELETE", QStringLiteral("/kept.json"));
        break;
    case SignUp:
        answer = ask(server->port(), "POST", QStringLiteral("/v1/accounts:signUp?key=") + apiKey,
            R"({"email": "lost@x.it", "password": "secret1"})");
        break;
    case Upload:
        answer = ask(server->port(), "POST",
            objects + QStringLiteral("?name=") + cover + QStringLiteral("_lost.jpg"), "lost bytes",
            coverUpload);
        break;
    case CodeTried:
        answer = ask(server->port(), "POST", QStringLiteral("/functions/verifyYornServerCode"),
            R"({"data": {"serverId": "nuovo-server", "code": "WRONG"}})", bearer);
        break;
    case CodeRequested:
        answer = ask(server->port(), "POST", QStringLiteral("/functions/requestYornServerCode"),
            R"({"data": {"serverId": "altro-server"}})", bearer);
        break;
    // QVERIFY inside the switch returns from the test at once if the member is added.
    case MemberAdded:
        QVERIFY(!server->functionsService().addServerMember(
            QStringLiteral("nuovo-server"), uid, QJsonObject {{QStringLiteral("verified"), true}}));
        break;
    }
    // A null error marks the row without a request, whose answer stays empty.
    if (!error.isNull()) {
        QCOMPARE(answer.status, 500);
        const QJsonValue answered = answer.body.toObject().value(QStringLiteral("error"));
        // A string error must match whole; an object error is checked member by member, so extra
        // members in the answer are allowed.
        if (error.isString()) {
            QCOMPARE(answered, error);
        } else {
            const QJsonObject expected = error.toObject();
            for (auto member = expected.begin(); member != expected.end(); ++member)
                QCOMPARE(answered.toObject().value(member.key()), member.value());
        }
    }

    // Nothing changed on disk, and what is served is what is on disk.
    QCOMPARE(filesIn(data.path()), filesBefore);
    // value({}) reads the whole database tree from the root.
    QCOMPARE(server->state().value({}), treeBefore);
    QCOMPARE(server->state().record(QStringLiteral("accounts")), accountsBefore);
    QCOMPARE(server->state().record(QStringLiteral("storage")), storageBefore);
    QCOMPARE(server->state().record(QStringLiteral("serverCodes")), codesBefore);
    QCOMPARE(server->state().record(QStringLiteral("serverMembers")), membersBefore);
    QCOMPARE(ask(server->port(), "GET", QStringLiteral("/kept.json")).body, kept);

    // A restart serves every acknowledged change, and nothing of the refused one.
    server.reset();
    server = startInFolder(data.path());
    QVERIFY(server);
    // GET /.json serves the root, which must equal the tree from before the refused change.
    QCOMPARE(ask(server->port(), "GET", QStringLiteral("/.json")).body, treeBefore);
    QCOMPARE(server->state().record(QStringLiteral("serverCodes")), codesBefore);
    const Answer signedIn = ask(server->port(), "POST",
        QStringLiteral("/v1/accounts:signInWithPassword?key=") + apiKey,
        R"({"email": "kept@x.it", "password": "secret1"})");
    QCOMPARE(signedIn.status, 200);
    QCOMPARE(signedIn.body.toObject().value(QStringLiteral("localId")).toString(), uid);
    // The account from the refused sign-up was never saved, so signing in with it fails with 400.
    QCOMPARE(
        ask(server->port(), "POST", QStringLiteral("/v1/accounts:signInWithPassword?key=") + apiKey,
            R"({"email": "lost@x.it", "password": "secret1"})")
            .status,
        400);
    // Fetched without ask because the body is image bytes, not JSON.
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(
        QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server->port()) + download)));
    QVERIFY(QTest::qWaitFor([reply]() { return reply->isFinished(); }, 10000));
    QCOMPARE(reply->readAll(), QByteArray("kept bytes"));
    delete reply;
}

void StandInDataTest::acknowledgesOnlyWhatReachesAFullDisk_data()
{
    QTest::addColumn<int>("valueBytes");
    // The limit on a single file's size that the full disk enforces.
    QTest::addColumn<int>("fileBytes"); // what the disk takes of one file

    // A file that fits Qt's write buffer (16 KiB) meets the full disk when the buffer is flushed,
    // a larger one in a write that returns short without an error.
    QTest::newRow("files within the write buffer") << 500 << 8192;
    // Each note adds roughly its value's size to database.json, so about 16 notes of 500 bytes fit
    // in 8192 and about 8 of 20000 in 163840, both below the 40 writes made.
    QTest::newRow("files past the write buffer") << 20000 << 163840;
}

// The stand-in program on a disk that takes only so many bytes, as a full one would.
void StandInDataTest::acknowledgesOnlyWhatReachesAFullDisk()
{
    QFETCH(int, valueBytes);
    QFETCH(int, fileBytes);
    // prlimit is needed to cap the file size of the child process.
    if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
        QSKIP("prlimit (util-linux) is not installed");
    QTemporaryDir data;
    QProcess standIn;
    // Past the limit a write is cut short; the signal it would also raise is ignored, as the
    // full disk raises none.
    standIn.start(QStringLiteral("sh"),
        QStringList {QStringLiteral("-c"),
            QStringLiteral("trap '' XFSZ; exec prlimit --fsize=%1 \"$@\"").arg(fileBytes),
            QStringLiteral("sh"), QStringLiteral(YORN_STANDIN_PROGRAM)}
            + programArguments(data.path(), openRules));
    quint16 port = readyPort(standIn);
    QVERIFY(port != 0);

    // A JSON string of valueBytes 'v' characters in quotes.
    const QByteArray value = "\"" + QByteArray(valueBytes, 'v') + "\"";
    QStringList acknowledged;
    int refusals = 0;
    // Forty writes are enough to pass the cap in both rows.
    for (int write = 0; write < 40; ++write) {
        const QString key = QStringLiteral("w%1").arg(write);
        const Answer answer
            = ask(port, "PUT", QStringLiteral("/notes/") + key + QStringLiteral(".json"), value);
        // Any status other than 200 or 500, including 0 for no answer, fails the QCOMPARE.
        if (answer.status == 200)
            acknowledged.append(key);
        else
            QCOMPARE(answer.status, 500);
        refusals += answer.status == 500 ? 1 : 0;
    }
    // Both a refusal and at least five acknowledgements are required, so the cap fell somewhere
    // inside the run.
    QVERIFY(refusals > 0);
    QVERIFY(acknowledged.size() >= 5);
    const QJsonObject served = ask(port, "GET", QStringLiteral("/notes.json")).body.toObject();
    // Refused writes must not linger in memory either.
    QCOMPARE(served.keys().size(), acknowledged.size());

    QFile database(data.filePath(QStringLiteral("database.json")));
    QVERIFY(database.open(QIODevice::ReadOnly));
    QJsonParseError parseError;
    // The file on disk must still parse in full, so a refused save left no cut-off file behind.
    const QJsonObject onDisk = QJsonDocument::fromJson(database.readAll(), &parseError).object();
    QCOMPARE(parseError.error, QJsonParseError::NoError);
    QCOMPARE(onDisk.value(QStringLiteral("notes")).toObject().keys().size(), acknowledged.size());
    // Stopping the program first means all of its standard error can be read.
    standIn.terminate();
    QVERIFY(standIn.waitForFinished(10000));
    // Each refusal is in the log once, with the file.
    const QRegularExpression unsaved(QStringLiteral("^yorn-standin: ")
        + QRegularExpression::escape(database.fileName())
        + QStringLiteral(" could not be saved: .+$"));
    const QStringList logged = QString::fromUtf8(standIn.readAllStandardError())
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One log line per refusal, each naming database.json.
    QCOMPARE(logged.filter(unsaved).size(), refusals);

    // The same QProcess restarts the program on the same folder, without the cap this time.
    standIn.start(QStringLiteral(YORN_STANDIN_PROGRAM), programArguments(data.path(), openRules));
    port = readyPort(standIn);
    QVERIFY(port != 0);
    const QJsonObject restarted = ask(port, "GET", QStringLiteral("/notes.json")).body.toObject();
    for (const QString &key : std::as_const(acknowledged))
        QCOMPARE(restarted.value(key).toString(), QString(valueBytes, QLatin1Char('v')));
    QCOMPARE(restarted.keys().size(), acknowledged.size());
    standIn.terminate();
    QVERIFY(standIn.waitForFinished(10000));
}

// Each row damages one data file; message is the part the program prints after the file's path.
void StandInDataTest::refusesToStartOnDamagedData_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("message"); // after "<file>: "

    QTest::newRow("stray comma in the database")
        << "database.json" << QByteArray("{\"a\": {\"b\": 1,}}")
        << "at byte 15: object is missing after a comma";
    QTest::newRow("stray comma in the accounts")
        << "services.json" << QByteArray("{\"accounts\": {\"users\": {},}}")
        << "at byte 27: object is missing after a comma";
    QTest::newRow("cut short") << "services.json" << QByteArray("{\"accounts\": {\"us")
                               << "at byte 18: unterminated string";
    QTest::newRow("empty") << "database.json" << QByteArray() << "at byte 0: illegal value";
    // Valid JSON whose top level is an array, not an object.
    QTest::newRow("no object") << "database.json" << QByteArray("[1, 2]") << "no JSON object";
}

void StandInDataTest::refusesToStartOnDamagedData()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, contents);
    QFETCH(QString, message);

    QTemporaryDir data;
    // The other file is sound: it must come through untouched too.
    const QString other = file == QStringLiteral("database.json") ? QStringLiteral("services.json")
                                                                  : QStringLiteral("database.json");
    QVERIFY(!writeFile(data.filePath(other), "{\"x\": {\"y\": 1}}\n").isEmpty());
    const QString damaged = data.filePath(file);
    QFile written(damaged);
    QVERIFY(written.open(QIODevice::WriteOnly));
    QCOMPARE(written.write(contents), contents.size());
    written.close();
    // Snapshot of both files, compared once the program has stopped.
    const QMap<QString, QByteArray> filesBefore = filesIn(data.path());

    QProcess standIn;
    standIn.start(QStringLiteral(YORN_STANDIN_PROGRAM), programArguments(data.path(), openRules));
    // The program must stop on its own within 10 seconds rather than start serving.
    QVERIFY(standIn.waitForFinished(10000));
    QCOMPARE(standIn.exitStatus(), QProcess::NormalExit);
    QCOMPARE(standIn.exitCode(), 1);
    const QString errors = QString::fromUtf8(standIn.readAllStandardError());
    // Standard error must hold exactly one line: the damaged file's full path followed by the
    // message.
    QCOMPARE(errors,
        QStringLiteral("yorn-standin: ") + damaged + QStringLiteral(": ") + message
            + QLatin1Char('\n'));
    // No output means it never reached its ready line.
    QVERIFY(standIn.readAllStandardOutput().isEmpty());
    QCOMPARE(filesIn(data.path()), filesBefore);
}

void StandInDataTest::refusesBodiesAboveTheLimit_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonValue>("answer");

    // Builds only a request head announcing length bytes; the body is never sent.
    const auto head = [](const char *method, const QByteArray &target, qint64 length) {
        return QByteArray(method) + ' ' + target
            + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
              "Content-Length: "
            + QByteArray::number(length) + "\r\n\r\n";
    };
    const QJsonValue tooLarge(QStringLiteral("Payload Too Large"));
    // Only the head is sent: the answer comes before any of the body.
    QTest::newRow("database write")
        << head("PUT", "/notes.json", BodyLimits::databaseWrite + 1) << 413
        << QJsonValue(QJsonObject {{QStringLiteral("error"), tooLarge}});
    QTest::newRow("database push")
        << head("POST", "/notes.json?print=silent", BodyLimits::databaseWrite + 1) << 413
        << QJsonValue(QJsonObject {{QStringLiteral("error"), tooLarge}});
    // Only the announced length counts here, so a short bucket name is enough.
    QTest::newRow("upload") << head("POST", "/v0/b/b/o?name=big.jpg", BodyLimits::storageUpload + 1)
                            << 413
                            << QJsonValue(QJsonObject {{QStringLiteral("error"),
                                   QJsonObject {{QStringLiteral("code"), 413},
                                       {QStringLiteral("message"), tooLarge}}}});
    QTest::newRow("callable")
        << head("POST", "/functions/listYornServerUsers", BodyLimits::callableRequest + 1) << 413
        << QJsonValue(QJsonObject {{QStringLiteral("error"),
               QJsonObject {{QStringLiteral("message"), tooLarge},
                   {QStringLiteral("status"), QStringLiteral("INVALID_ARGUMENT")}}}});
    // A whole body to a route nobody serves is let go with the connection.
    QTest::newRow("unknown route")
        << head("POST", "/nowhere", 1 << 20) + QByteArray(1 << 20, 'x') << 404
        << QJsonValue(QJsonObject {{QStringLiteral("error"), QStringLiteral("Not found")}});
}

void StandInDataTest::refusesBodiesAboveTheLimit()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(QJsonValue, answer);

    QTemporaryDir data;
    // Test routes are on so received would hold any request that got through.
    std::unique_ptr<StandInServer> server = startInFolder(data.path(), true);
    QVERIFY(server);
    const QByteArray reply = rawAnswer(server->port(), request);
    // On failure the first 200 bytes of the reply are shown.
    QVERIFY2(reply.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' '), reply.left(200));
    // The JSON body follows the blank line that ends the head.
    const qsizetype bodyStart = reply.indexOf("\r\n\r\n") + 4;
    QCOMPARE(QJsonDocument::fromJson(reply.mid(bodyStart)).object(), answer.toObject());
    // A refused body never reaches a service, nor the requests kept for tests.
    if (status == 413)
        QVERIFY(server->received.isEmpty());
    // Only services.json may exist: the refused body wrote no database.json and no blob.
    QVERIFY(filesIn(data.path()).keys() == QStringList {QStringLiteral("services.json")});
}

void StandInDataTest::limitsWholeBodies_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("refused");

    const QString upload = QStringLiteral("/v0/b/%1/o?name=cover.jpg").arg(bucket);
    const QString callable = QStringLiteral("/functions/listYornServerUsers");
    // Exactly at the limit is accepted and one byte more is refused, for each of the two limits.
    QTest::newRow("upload at the limit") << upload << BodyLimits::storageUpload << false;
    QTest::newRow("upload past it") << upload << BodyLimits::storageUpload + 1 << true;
    QTest::newRow("callable at the limit") << callable << BodyLimits::callableRequest << false;
    QTest::newRow("callable past it") << callable << BodyLimits::callableRequest + 1 << true;
}

// Whole bodies sent by a client that reads the answer only once it has sent everything.
void StandInDataTest::limitsWholeBodies()
{
    QFETCH(QString, target);
    QFETCH(qint64, bytes);
    QFETCH(bool, refused);

    // An empty data folder is passed, as in keepsRequestsOnlyForTests.
    std::unique_ptr<StandInServer> server = startInFolder(QString());
    QVERIFY(server);
    // The token is for the user u1 with an empty email.
    const Headers bearer {{"Authorization",
        "Bearer " + server->tokens().issue(QStringLiteral("u1"), QString()).toLatin1()}};
    // {"data": "xxx..."}: a callable body of exactly the size.
    QByteArray body = "{\"data\": \"" + QByteArray(bytes - 12, 'x') + "\"}";
    QCOMPARE(body.size(), bytes);
    const Answer answer = ask(server->port(), "POST", target, body, bearer);
    // Some answer must arrive: the server must read the whole body and reply, not drop the
    // connection.
    QVERIFY(answer.status != 0);
    // Below the limit any status but 413 passes, since only the size check is under test.
    QCOMPARE(answer.status == 413, refused);
    if (refused)
        QCOMPARE(answer.body.toObject()
                     .value(QStringLiteral("error"))
                     .toObject()
                     .value(QStringLiteral("message")),
            QJsonValue(QStringLiteral("Payload Too Large")));
}

// The same requests are sent with and without test routes.
void StandInDataTest::keepsRequestsOnlyForTests_data()
{
    QTest::addColumn<bool>("testRoutes");

    QTest::newRow("test routes on") << true;
    QTest::newRow("test routes off") << false;
}

void StandInDataTest::keepsRequestsOnlyForTests()
{
    QFETCH(bool, testRoutes);

    std::unique_ptr<StandInServer> server = startInFolder(QString(), testRoutes);
    QVERIFY(server);
    // Twenty first, then as many as are kept: the twenty are the ones let go.
    QNetworkAccessManager network;
    int sent = 0;
    int answered = 0;
    // A first batch of 20, then as many as the server keeps, so 20 more than it can hold are sent
    // in all.
    for (const int batch : {20, int(StandInServer::receivedRequests)}) {
        for (int request = 0; request < batch; ++request) {
            QNetworkReply *reply = network.get(QNetworkRequest(QUrl(
                QStringLiteral("https://127.0.0.1:%1/r%2.json").arg(server->port()).arg(sent++))));
            // The reply is the context object, so the handler goes with it; deleteLater frees each
            // reply once it has finished.
            connect(reply, &QNetworkReply::finished, reply, [reply, &answered]() {
                ++answered;
                reply->deleteLater();
            });
        }
        // Waiting out each batch means all of the first 20 were received before any later one was
        // sent.
        QVERIFY(QTest::qWaitFor([&]() { return answered == sent; }, 60000));
    }
    if (!testRoutes) {
        QVERIFY(server->received.isEmpty());
        return;
    }
    // Exactly receivedRequests are kept, while receivedCount counts every request sent.
    QCOMPARE(server->received.size(), StandInServer::receivedRequests);
    QCOMPARE(server->receivedCount, sent);
    for (const StandInServer::ReceivedRequest &received : std::as_const(server->received)) {
        // "/r23.json" becomes "23.json" after mid(2) and "23" after chopped(5), giving 23. Every
        // index kept must be at least 20, so the oldest were the ones let go.
        const int index = received.target.mid(2).chopped(5).toInt();
        QVERIFY2(index >= 20, qPrintable(received.target));
    }
}

YORN_TEST_MAIN(StandInDataTest)
#include "tst_standindata.moc"
