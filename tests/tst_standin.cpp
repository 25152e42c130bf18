/*
 * Tests the local HTTPS server behind StandInServer, both in process and as a separate program. It
 * covers push keys, the database rules parser, how stored values treat nulls, empties and index
 * keys, key and path limits, and how connections are timed and refused. RawConnection and the
 * helpers in the anonymous namespace write raw bytes over TLS so that a test can stall, trickle or
 * overflow a request as no client library would. initTestCase starts two shared servers and
 * registers one account whose sign-in state later slots reuse. Tests that need their own timeouts
 * start a private server. Qt Test runs the slots in declaration order, and the last two slots
 * depend on that order.
 */
#include "bodylimits.h"
#include "databaserules.h"
#include "firebase.h"
#include "jsonfetch.h"
#include "outcome.h"
#include "pushkeys.h"
#include "testenvironment.h"
#include "testroutes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

// The 64 characters sit in ascending ASCII order, so comparing two keys as text gives the same
// result as comparing the values they encode. A character's index is its six-bit digit.
const QByteArray pushAlphabet("-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz");
// The exact error texts of 400 answers, compared whole. The first is for a bad key in the URL
// path, the second for a bad key or too much depth in the body, and the third for a body that is
// no JSON at all.
const QString pathRefusal = QStringLiteral("Invalid path: Invalid token in path");
const QString dataRefusal = QStringLiteral("Invalid data; couldn't parse JSON object. Are you "
                                           "sending a JSON object with valid key names?");
const QString bodyRefusal
    = QStringLiteral("Invalid data; couldn't parse JSON object, array, or value.");

// Wrapping the text in brackets lets any JSON value, including a bare null, number or quoted text,
// come back as element 0. Text that does not parse gives an empty array, so at(0) yields an
// undefined value.
QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

// Returns the file's full path, or an empty string when the file cannot be opened or not every
// byte is written.
QString writeFile(const QTemporaryDir &folder, const QString &name, const QByteArray &contents)
{
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return QString();
    return file.fileName();
}

// Reads the first eight characters as base-64 digits, most significant first, which gives 48 bits
// of milliseconds. For example, "-------1" gives 2, because '-' is digit 0 and '1' is digit 2. A
// character outside the alphabet counts as -1.
qint64 pushKeyTime(const QString &key)
{
    qint64 time = 0;
    for (int position = 0; position < 8; ++position)
        time = time * 64 + pushAlphabet.indexOf(key.at(position).toLatin1());
    return time;
}

// A path of the given number of keys.
QString deepPath(int depth)
{
    QStringList keys;
    for (int level = 0; level < depth; ++level)
        keys.append(QStringLiteral("k%1").arg(level));
    // For example, deepPath(3) is "/k0/k1/k2" and deepPath(0) is "/".
    return QLatin1Char('/') + keys.join(QLatin1Char('/'));
}

// Builds the request line, a Host field and a Content-Length field, then the extra fields, then
// the blank line that ends the head. Each extra field must end in CRLF itself.
QByteArray requestHead(const QByteArray &method, const QByteArray &target, qint64 bodyBytes,
    const QByteArray &moreFields = QByteArray())
{
    return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
        + QByteArray::number(bodyBytes) + "\r\n" + moreFields + "\r\n";
}

// A head of exactly the given size, padded with a field of its own.
QByteArray paddedHead(
    const QByteArray &method, const QByteArray &target, qint64 bodyBytes, qsizetype size)
{
    // Measures the head with an empty padding value, then fills the value with size minus that
    // many 'x' bytes. If the bare head is 120 bytes and size is 70 KiB, the padding gets 71560
    // bytes. Both calls use the same bodyBytes, so the Content-Length digits do not change the
    // sum.
    const qsizetype bare = requestHead(method, target, bodyBytes, "X-Padding: \r\n").size();
    return requestHead(
        method, target, bodyBytes, "X-Padding: " + QByteArray(size - bare, 'x') + "\r\n");
}

// One connection to a stand-in, driven piece by piece as no client library would. It waits on
// the socket's signals, so that a test may open hundreds at little cost.
class RawConnection
{
public:
    // A plain connection only waits for TCP to connect. An encrypted one waits, through the spy's
    // event loop, for the encrypted signal, so it returns true only after the TLS handshake has
    // finished. Either wait gives up after ten seconds.
    bool open(quint16 port, bool encrypted = true)
    {
        if (!encrypted) {
            socket.connectToHost(QHostAddress::LocalHost, port);
            return socket.waitForConnected(10000);
        }
        QSignalSpy handshake(&socket, &QSslSocket::encrypted);
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        return handshake.wait(10000);
    }

    // Returns once the bytes have left.
    bool send(const QByteArray &bytes)
    {
        // The spy is set up before the write so that no encryptedBytesWritten signal can be
        // missed. A plain socket just flushes. An encrypted one loops until both the plaintext
        // buffer and the encrypted buffer are empty, allowing ten seconds per wait.
        QSignalSpy written(&socket, &QSslSocket::encryptedBytesWritten);
        socket.write(bytes);
        if (!socket.isEncrypted())
            return socket.waitForBytesWritten(10000);
        while (socket.bytesToWrite() > 0 || socket.encryptedBytesToWrite() > 0) {
            if (!written.wait(10000))
                return false;
        }
        return true;
    }

    // The status and the JSON body of the next whole answer; status 0 when none comes.
    std::pair<int, QJsonValue> answer()
    {
        // The pattern starts at a CRLF, so it can only match a header field and never the status
        // line. It is built once for every call. A missing field captures nothing, which reads as
        // length 0.
        static const QRegularExpression lengthField(QStringLiteral("\r\ncontent-length: *(\\d+)"),
            QRegularExpression::CaseInsensitiveOption);
        QSignalSpy arrived(&socket, &QIODevice::readyRead);
        qsizetype headEnd = -1;
        qint64 length = 0;
        // Accumulates bytes until the whole head and the number of body bytes its Content-Length
        // announces have both arrived. Bytes beyond that stay in unread for the next answer on a
        // kept-alive connection.
        for (;;) {
            unread += socket.readAll();
            headEnd = unread.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                length = lengthField.match(QString::fromLatin1(unread.left(headEnd)))
                             .captured(1)
                             .toLongLong();
                if (unread.size() >= headEnd + 4 + length)
                    break;
            }
            if (!arrived.wait(10000))
                return {0, QJsonValue()};
        }
        // The status is the three digits after "HTTP/1.1 ". For example, "HTTP/1.1 431 ..." gives
        // 431.
        const int status = unread.mid(9, 3).toInt();
        const QByteArray body = unread.mid(headEnd + 4, length);
        unread.remove(0, headEnd + 4 + length);
        return {status, QJsonDocument::fromJson("[" + body + "]").array().at(0)};
    }

    // Whether the stand-in closes the connection; sending on with each look, if asked to.
    bool closedByStandIn(const QByteArray &sendEachTime = QByteArray())
    {
        // Polls for up to ten seconds. Each look discards whatever has arrived and writes
        // sendEachTime, so a caller can keep a trickle going while it watches. The result is true
        // as soon as the socket has left the connected state.
        return QTest::qWaitFor(
            [&]() {
                if (socket.state() != QAbstractSocket::ConnectedState)
                    return true;
                socket.readAll();
                socket.write(sendEachTime);
                return false;
            },
            10000);
    }

    // Public so that tests can inspect its state or read raw bytes directly.
    QSslSocket socket;

private:
    // Received bytes that belong to an answer not yet returned.
    QByteArray unread;
};

// Under rules that grant everything, on a port of its own; null when it cannot listen.
std::unique_ptr<StandInServer> startOpenStandIn(const BodyLimitListener::Timeouts &timeouts = {})
{
    // Port 0 lets the system choose a free port, so this server never collides with the shared
    // ones.
    StandInServer::Options options = TestEnvironment::standInOptions();
    options.rulesFile = TestEnvironment::openRulesFile();
    options.connectionTimeouts = timeouts;
    return TestEnvironment::startStandIn(options, 0);
}

// How a connection ends before its TLS handshake is done.
enum Drop { BeforeHandshake, DuringHandshake, WithoutTls };

// How a connection goes quiet, or stays busy slowly.
enum Quiet {
    // TCP is connected, but no TLS bytes at all are sent.
    NothingSent,
    // A captured client hello is sent over a plain socket, so the handshake can never go on.
    StalledHandshake,
    // The TLS handshake completes, and then nothing is sent.
    HandshakeOnly,
    // Half of the head is sent, which never reaches the blank line.
    HalfHead,
    // Starts like HalfHead. The test then adds one byte at each look, so the head keeps arriving
    // but never ends.
    TricklingHead,
    // The whole head is sent, but only the first byte of the 13-byte body.
    StalledBody,
    // The head is sent, and the test sends the body in pieces afterwards.
    TricklingBody,
    // One whole request is answered with 200, and then the connection stays silent.
    KeptAlive,
    // Asks the test route for an answer that keeps coming, while the client reads it slowly.
    TakingAnswer
};

// This is 13 bytes, the Content-Length that openQuiet announces.
const QByteArray quietBody(R"({"a": "slow"})");

// The first bytes a TLS client sends, its hello, as a listener that does no TLS receives them.
QByteArray clientHello()
{
    // A plain listener captures the raw bytes that a TLS client sends first, without ever
    // answering them. Every failure returns an empty array.
    QTcpServer listener;
    QSslSocket client;
    QByteArray hello;
    if (!listener.listen(QHostAddress::LocalHost))
        return hello;
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener.serverPort());
    if (!QTest::qWaitFor([&]() { return listener.hasPendingConnections(); }, 10000))
        return hello;
    const std::unique_ptr<QTcpSocket> received(listener.nextPendingConnection());
    // A record of five bytes of head and as many as its last two give.
    const bool whole = QTest::qWaitFor(
        [&]() {
            // A TLS record has a five-byte header whose bytes 3 and 4 give the payload length,
            // high byte first. If they are 0x01 and 0x00, the hello is complete at 5 + 256 = 261
            // bytes.
            hello += received->readAll();
            return hello.size() >= 5
                && hello.size() >= 5 + (quint8(hello.at(3)) << 8 | quint8(hello.at(4)));
        },
        10000);
    return whole ? hello : QByteArray();
}

// Opens a connection and takes it as far as the kind of quiet says.
bool openQuiet(RawConnection &connection, quint16 port, Quiet quiet)
{
    // StalledHandshake also uses plain TCP, because the hello it sends is raw bytes captured
    // beforehand.
    const bool encrypted = quiet != NothingSent && quiet != StalledHandshake;
    if (!connection.open(port, encrypted))
        return false;
    // The head announces 13 body bytes, so any shorter body leaves the request unfinished.
    const QByteArray head = requestHead("PUT", "/quiet.json", quietBody.size());
    switch (quiet) {
    case NothingSent:
    case HandshakeOnly:
        return true;
    case StalledHandshake: {
        // The stand-in's answer to it is never read.
        static const QByteArray hello = clientHello();
        // The hello is captured on the first use and reused by every later StalledHandshake
        // connection. An empty capture makes the open fail.
        return !hello.isEmpty() && connection.send(hello);
    }
    case HalfHead:
    case TricklingHead:
        return connection.send(head.left(head.size() / 2));
    case StalledBody:
        return connection.send(head + quietBody.left(1));
    case TricklingBody:
        return connection.send(head);
    case KeptAlive:
        // The connection counts as kept alive only after a full answer with status 200.
        return connection.send(head + quietBody) && connection.answer().first == 200;
    case TakingAnswer:
        // This request has no body, so the head alone is complete.
        return connection.send("GET /__test/endless HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    }
    // Reached only for a value outside the enum.
    return false;
}

} // namespace

// Qt Test runs these slots in declaration order. The shared server must still hold the program's
// port when programRefusesToStart checks a port in use, and programPortOutlivesItsStandIns resets
// that server, so it comes last. Each slot ending in _data fills the rows that the slot of the
// same name then runs once per row.
class StandInTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void storesAndReadsNodes();
    void pushKeysSortInCreationOrder();
    void pushKeysFollowTheClock_data();
    void pushKeysFollowTheClock();
    void pushKeysUseTheWholeAlphabet();
    void grantsCascadeDown_data();
    void grantsCascadeDown();
    void refusesBrokenRules_data();
    void refusesBrokenRules();
    void nullsAndEmptiesAreNotStored_data();
    void nullsAndEmptiesAreNotStored();
    void indexKeysComeBackAsArrays_data();
    void indexKeysComeBackAsArrays();
    void refusesBadKeysAndBodies_data();
    void refusesBadKeysAndBodies();
    void otherRoutesTakeNoDatabaseKeys_data();
    void otherRoutesTakeNoDatabaseKeys();
    void keepsAcceptingAfterDroppedConnections_data();
    void keepsAcceptingAfterDroppedConnections();
    void refusesLongHeads_data();
    void refusesLongHeads();
    void closesQuietConnections_data();
    void closesQuietConnections();
    void servesBesideQuietConnections();
    void limitsEachRequestOnAConnection_data();
    void limitsEachRequestOnAConnection();
    void keepsDataInItsFolderAcrossRestarts();
    void programRefusesToStart_data();
    void programRefusesToStart();
    void programPortOutlivesItsStandIns();

private:
    // Holds the rules files that the tests write. It is removed with the test object.
    QTemporaryDir folder;
    // Under the project's rules, on this program's port, for the console's client.
    std::unique_ptr<StandInServer> server;
    // Under rules that grant everything, on a port of its own, for what the rules do not decide.
    std::unique_ptr<StandInServer> open;
    // The sign-in state captured after registration and restored with setSignInState. Its first
    // entry names the account's own node under users/.
    QStringList stranger;
};

void StandInTest::initTestCase()
{
    QVERIFY(folder.isValid());
    // With no arguments, the server starts under the project's rules on TestEnvironment::port().
    server = TestEnvironment::startStandIn();
    QVERIFY(server);
    open = startOpenStandIn();
    QVERIFY(open);
    QVERIFY(open->port() != 0);
    // The open server must not take the shared port, or the two servers could not run side by
    // side.
    QVERIFY(open->port() != TestEnvironment::port());

    Firebase firebase;
    // An empty error text means the registration succeeded. The account is registered once and
    // shared by every slot that signs in.
    QCOMPARE(finishAccountOperation(firebase, RegisterAccount, QStringLiteral("stranger@x.it"),
                 QStringLiteral("secret1"))
                 .error,
        QString());
    stranger = signInState(firebase);
}

void StandInTest::storesAndReadsNodes()
{
    Firebase firebase;
    setSignInState(firebase, stranger);
    const QJsonObject trip {{"destination", "Parma"}, {"pricePP", 199}};
    // The account's own profile, which the project's rules let it read and write.
    const QString profile = QStringLiteral("users/") + stranger.at(0);
    const QString node = profile + QStringLiteral("/t1");

    // A node that was never written reads back as null.
    QCOMPARE(
        databaseRequest(firebase, QNetworkAccessManager::GetOperation, node).result, QJsonValue());
    // The answer to a PUT echoes the value that was written.
    Outcome written = databaseRequest(firebase, QNetworkAccessManager::PutOperation, node, trip);
    QCOMPARE(written.error, QString());
    QCOMPARE(written.result, QJsonValue(trip));

    // A single field can be read below the node.
    Outcome leaf = databaseRequest(
        firebase, QNetworkAccessManager::GetOperation, node + QStringLiteral("/pricePP"));
    QCOMPARE(leaf.result, QJsonValue(199));
    Outcome parent = databaseRequest(firebase, QNetworkAccessManager::GetOperation, profile);
    // The parent shows the child as a member keyed by its name.
    QCOMPARE(parent.result, QJsonValue(QJsonObject {{"t1", trip}}));

    QCOMPARE(
        databaseRequest(firebase, QNetworkAccessManager::DeleteOperation, node).error, QString());
    Outcome gone = databaseRequest(firebase, QNetworkAccessManager::GetOperation, profile);
    QCOMPARE(gone.error, QString());
    // Deleting the only child removes the profile node as well, so it reads back as null and not
    // as an empty object.
    QVERIFY(gone.result.isNull());
}

void StandInTest::pushKeysSortInCreationOrder()
{
    Firebase firebase;
    setSignInState(firebase, stranger);
    // Messages in the console's shape, to the chat of a trip that exists.
    server->state().setValue({"publicTrips", "t1"}, QJsonObject {{"id", "t1"}});
    QStringList keys;
    // Thirty posts in a tight loop can share a millisecond, so ordering cannot come from the time
    // part alone.
    for (int message = 0; message < 30; ++message) {
        Outcome pushed = databaseRequest(firebase, QNetworkAccessManager::PostOperation,
            "tripChats/t1/messages",
            QJsonObject {{"sender", firebase.email}, {"senderUid", firebase.localId},
                {"text", QString::number(message)}, {"timestamp", message}});
        QCOMPARE(pushed.error, QString());
        // A POST answers with the generated key in "name".
        keys.append(pushed.result.toObject().value("name").toString());
        // Twenty characters: eight for the time and twelve more.
        QCOMPARE(keys.last().size(), 20);
    }
    QStringList sorted = keys;
    sorted.sort();
    // The keys came out already sorted, so creation order and text order agree.
    QCOMPARE(sorted, keys);

    const QJsonObject messages
        = databaseRequest(firebase, QNetworkAccessManager::GetOperation, "tripChats/t1/messages")
              .result.toObject();
    // QJsonObject lists its keys sorted. A match therefore shows that exactly these thirty
    // messages are stored.
    QCOMPARE(messages.keys(), keys);
    QCOMPARE(messages.value(keys.last()).toObject().value("text").toString(), "29");
}

void StandInTest::pushKeysFollowTheClock_data()
{
    // Each row feeds the generator one reading per key.
    QTest::addColumn<QList<int>>("readings"); // milliseconds after a start time
    QTest::addColumn<QList<int>>("timeParts"); // the millisecond each key holds

    QTest::newRow("one millisecond") << QList<int> {0, 0, 0, 0} << QList<int> {0, 0, 0, 0};
    QTest::newRow("clock moves on") << QList<int> {0, 1, 1, 70} << QList<int> {0, 1, 1, 70};
    // When a reading is earlier than the last key's time, the key keeps that time. So 5, 0, 3 all
    // encode 5, and only 6 moves it on. Together with the check that each key is greater than the
    // one before, this keeps the keys ascending while the clock goes back.
    QTest::newRow("clock goes back") << QList<int> {5, 0, 3, 6} << QList<int> {5, 5, 5, 6};
}

void StandInTest::pushKeysFollowTheClock()
{
    QFETCH(QList<int>, readings);
    QFETCH(QList<int>, timeParts);

    // Readings are offsets from the real current time, so the encoded time stays within a
    // realistic range.
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    PushKeys pushKeys;
    QString previous;
    for (int index = 0; index < readings.size(); ++index) {
        const QString key = pushKeys.next(start + readings.at(index));
        QCOMPARE(key.size(), 20);
        for (const QChar character : key)
            QVERIFY(pushAlphabet.contains(character.toLatin1()));
        QCOMPARE(pushKeyTime(key), start + timeParts.at(index));
        // The first key is compared against an empty string and is always greater.
        QVERIFY2(key > previous, qPrintable(key + QStringLiteral(" after ") + previous));
        previous = key;
    }
}

void StandInTest::pushKeysUseTheWholeAlphabet()
{
    // 200 fresh random parts draw 2400 characters: every one of the 64 turns up.
    PushKeys pushKeys;
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    QSet<QChar> drawn;
    for (int millisecond = 0; millisecond < 200; ++millisecond) {
        const QString key = pushKeys.next(start + millisecond);
        // Positions 8 to 19 are the part after the time.
        for (int position = 8; position < key.size(); ++position)
            drawn.insert(key.at(position));
    }
    // If each draw were uniform over 64 characters, the chance that any one character is missing
    // after 2400 draws would be about 64 × (63/64)^2400, which is roughly 2e-15.
    QCOMPARE(drawn.size(), 64);
}

void StandInTest::grantsCascadeDown_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QString>("path");
    // An empty account stands for a caller who is signed out.
    QTest::addColumn<QString>("account"); // empty: signed out
    QTest::addColumn<bool>("write");
    QTest::addColumn<bool>("allowed");

    const QByteArray parentGrants(R"({"rules": {"a": {".read": true, "b": {".read": false}}}})");
    // The read granted at a still holds at a/b/c, even though b says false. A lower rule cannot
    // take back a grant from above.
    QTest::newRow("a grant is not taken back below") << parentGrants << "a/b/c"
                                                     << "" << false << true;
    QTest::newRow("a read grant is no write grant") << parentGrants << "a"
                                                    << "u1" << true << false;
    const QByteArray childGrants(R"({"rules": {"a": {"b": {".read": true}}}})");
    // A grant at a/b does not let anyone read a itself.
    QTest::newRow("a grant below does not reach up") << childGrants << "a"
                                                     << "" << false << false;
    QTest::newRow("a grant reaches every level below") << childGrants << "a/b/c/d"
                                                       << "" << false << true;
    const QByteArray owners(R"({"rules": {"users": {
        "$uid": {".write": "auth.uid === $uid"}, "admin": {".write": false}}}})");
    // $uid captures the key at that level, and the rule compares it with the caller's uid.
    QTest::newRow("own key") << owners << "users/u1/name"
                             << "u1" << true << true;
    QTest::newRow("someone else's key") << owners << "users/u1"
                                        << "u2" << true << false;
    QTest::newRow("own key, signed out") << owners << "users/u1"
                                         << "" << true << false;
    // users/admin matches the named child "admin" and not $uid, so even a caller whose uid is
    // "admin" is refused by its false rule.
    QTest::newRow("a named child goes before the wildcard") << owners << "users/admin"
                                                            << "admin" << true << false;
    const QByteArray nested(R"({"rules": {"$a": {"$b": {".write": "auth.uid == $a"}}}})");
    QTest::newRow("outer wildcard") << nested << "u1/x"
                                    << "u1" << true << true;
    // In x/u1, $a captures "x", so the rule compares "u1" with "x" and refuses.
    QTest::newRow("inner key is not the outer wildcard") << nested << "x/u1"
                                                         << "u1" << true << false;
    const QByteArray signedIn(R"({"rules": {"x": {".read": "auth != null"}}})");
    QTest::newRow("signed in") << signedIn << "x"
                               << "u1" << false << true;
    QTest::newRow("signed out") << signedIn << "x"
                                << "" << false << false;
    // A "//" inside a quoted key is no comment. The text "true" counts as an expression that
    // grants.
    QTest::newRow("with comments") << QByteArray("// rules\n{ /* all */ \"rules\": {\n"
                                                 "  \"a//b\": {\".read\": false}, // not this\n"
                                                 "  \"a\": {\".read\": \"true\"} /* but this */\n"
                                                 "}}\n")
                                   << "a"
                                   << "" << false << true;
    // Empty rules grant nothing, even at the root, which is the empty path.
    QTest::newRow("locked") << QByteArray(R"({"rules": {}})") << ""
                            << "u1" << false << false;
    QTest::newRow("granted at the root")
        << QByteArray(R"({"rules": {".write": "auth !== null"}})") << "a/b/c"
        << "u1" << true << true;
}

void StandInTest::grantsCascadeDown()
{
    QFETCH(QByteArray, rules);
    QFETCH(QString, path);
    QFETCH(QString, account);
    QFETCH(bool, write);
    QFETCH(bool, allowed);

    QString error;
    const DatabaseRules parsed
        = DatabaseRules::parse(rules, QStringLiteral("test.rules.json"), error);
    QCOMPARE(error, QString());
    // An empty path splits into no keys and means the root.
    const QStringList keys = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const DatabaseRules::Account caller
        = account.isEmpty() ? DatabaseRules::Account() : DatabaseRules::Account(account);
    QCOMPARE(write ? parsed.canWrite(keys, caller) : parsed.canRead(keys, caller), allowed);
}

void StandInTest::refusesBrokenRules_data()
{
    QTest::addColumn<QByteArray>("rules");
    QTest::addColumn<QString>("message"); // after the file name

    QTest::newRow("no json") << QByteArray(
        "{\n  \"rules\": {\n    \"a\": {\".read\": true,}\n  }\n}")
                             << ":3:";
    QTest::newRow("comment that never ends")
        << QByteArray("{\n /* open\n  \"rules\": {}\n}") << ":2:2: a comment that never ends";
    QTest::newRow("no rules member")
        << QByteArray(R"({"rule": {}})") << ": expected an object with the one member \"rules\"";
    // Any member besides "rules", even a known name, is refused.
    QTest::newRow("another member beside the rules") << QByteArray(
        R"({"rules": {}, "indexes": {}})") << ": expected an object with the one member \"rules\"";
    QTest::newRow("unsupported expression")
        << QByteArray(R"({"rules": {"a": {".read": "auth.token.admin === true"}}})")
        << ": rules/a/.read: unsupported expression \"auth.token.admin === true\"";
    QTest::newRow("method on the data it does not serve")
        << QByteArray(R"x({"rules": {"a": {".write": "data.hasChild('b')"}}})x")
        << ": rules/a/.write: unsupported expression \"data.hasChild('b')\"";
    // The text is 14 characters long, so character 15 is just past the open parenthesis, where an
    // operand is missing.
    QTest::newRow("syntax error in an expression")
        << QByteArray(R"x({"rules": {"a": {".write": "auth.uid === ("}}})x")
        << ": rules/a/.write: syntax error at character 15 of \"auth.uid === (\"";
    QTest::newRow("validation rule that is no expression")
        << QByteArray(R"({"rules": {"a": {".validate": 1}}})")
        << ": rules/a/.validate: a rule must be true, false or an expression text";
    QTest::newRow("index") << QByteArray(R"({"rules": {"a": {".indexOn": ["b"]}}})")
                           << ": rules/a/.indexOn: unsupported rule";
    QTest::newRow("number as a rule")
        << QByteArray(R"({"rules": {".read": 1}})")
        << ": rules/.read: a rule must be true, false or an expression text";
    QTest::newRow("wildcard not above the rule")
        << QByteArray(R"({"rules": {"a": {".read": "auth.uid === $uid"}}})")
        << ": rules/a/.read: $uid is no wildcard above this rule";
    // Only the second wildcard of a level is reported, at its own path.
    QTest::newRow("two wildcards on one level") << QByteArray(R"({"rules": {"$a": {}, "$b": {}}})")
                                                << ": rules/$b: a second wildcard on one path";
    QTest::newRow("one wildcard twice on a path") << QByteArray(R"({"rules": {"$a": {"$a": {}}}})")
                                                  << ": rules/$a/$a: a second wildcard on one path";
    QTest::newRow("child rules that are no object") << QByteArray(
        R"({"rules": {"a": true}})") << ": rules/a: the rules of a child must be an object";
}

void StandInTest::refusesBrokenRules()
{
    QFETCH(QByteArray, rules);
    QFETCH(QString, message);

    // The rules go through a real file, so the error starts with that file's path.
    const QString fileName = writeFile(folder, QStringLiteral("broken.rules.json"), rules);
    QString error;
    const DatabaseRules parsed = DatabaseRules::load(fileName, error);
    QVERIFY2(error.startsWith(fileName + message), qPrintable(error));
    // Nothing is granted by what is left.
    QVERIFY(!parsed.canRead({}, QStringLiteral("u1")));

    // A stand-in under these rules does not start, so it never serves open.
    StandInServer::Options options = TestEnvironment::standInOptions();
    options.rulesFile = fileName;
    // The server loads the same rules when it starts. It refuses, repeats the loader's error and
    // never gets a port.
    StandInServer refused(options);
    QVERIFY(!refused.start(0));
    QCOMPARE(refused.errorString(), error);
    QCOMPARE(refused.port(), quint16(0));
}

void StandInTest::nullsAndEmptiesAreNotStored_data()
{
    QTest::addColumn<QByteArray>("seed"); // written at /n first, unless empty
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QJsonValue>("stored"); // at /n afterwards

    const QByteArray put("PUT"), remove("DELETE");
    // Writing null at a key deletes that key and leaves its siblings.
    QTest::newRow("null deletes") << QByteArray(R"({"a": 1, "b": 2})") << put << "n/a"
                                  << QByteArray("null") << json(R"({"b": 2})");
    QTest::newRow("delete") << QByteArray(R"({"a": 1, "b": 2})") << remove << "n/a" << QByteArray()
                            << json(R"({"b": 2})");
    QTest::newRow("null member") << QByteArray() << put << "n"
                                 << QByteArray(R"({"a": 1, "b": null})") << json(R"({"a": 1})");
    QTest::newRow("empty object member")
        << QByteArray() << put << "n" << QByteArray(R"({"a": 1, "b": {}})") << json(R"({"a": 1})");
    QTest::newRow("empty array member")
        << QByteArray() << put << "n" << QByteArray(R"({"a": 1, "b": []})") << json(R"({"a": 1})");
    // The PUT replaces the seed {"x": 1}. Its only leaf is null, so nothing is left and n itself
    // vanishes.
    QTest::newRow("nothing left deep down")
        << QByteArray(R"({"x": 1})") << put << "n" << QByteArray(R"({"a": {"b": {"c": null}}})")
        << json("null");
    QTest::newRow("empty object deletes")
        << QByteArray(R"({"a": 1})") << put << "n" << QByteArray("{}") << json("null");
    // Removing b leaves a empty, which removes a, and then n.
    QTest::newRow("parent left empty disappears")
        << QByteArray(R"({"a": {"b": 1}})") << remove << "n/a/b" << QByteArray() << json("null");
    QTest::newRow("parent with another child stays")
        << QByteArray(R"({"a": {"b": 1, "c": 2}})") << remove << "n/a/b" << QByteArray()
        << json(R"({"a": {"c": 2}})");
    QTest::newRow("empty object written below a parent")
        << QByteArray(R"({"a": {"b": 1}})") << put << "n/a/b" << QByteArray("{}") << json("null");
    // Only null and empty containers vanish. Empty text, false and 0 are kept.
    QTest::newRow("empty text, false and zero are values")
        << QByteArray() << put << "n" << QByteArray(R"({"a": "", "b": false, "c": 0})")
        << json(R"({"a": "", "b": false, "c": 0})");
}

void StandInTest::nullsAndEmptiesAreNotStored()
{
    QFETCH(QByteArray, seed);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QJsonValue, stored);

    // Clears the whole tree first, because rows share the open server.
    open->state().setValue({}, QJsonValue());
    // A sibling outside n keeps the root from emptying and shows that writes below n leave it
    // alone.
    open->state().setValue({QStringLiteral("other")}, 1);
    if (!seed.isEmpty())
        QCOMPARE(rawRequest(open->port(), "PUT", QStringLiteral("/n.json"), seed).status, 200);

    const RawAnswer answer
        = rawRequest(open->port(), method, QLatin1Char('/') + path + QStringLiteral(".json"), body);
    QCOMPARE(answer.status, 200);
    QCOMPARE(open->state().value({QStringLiteral("n")}), stored);
    // The stored value and the answer to a read must agree.
    QCOMPARE(rawRequest(open->port(), "GET", QStringLiteral("/n.json")).body, stored);
    // Nothing at all is kept for a vanished node, not even an empty parent.
    QCOMPARE(open->state().value({}).toObject().contains(QStringLiteral("n")), !stored.isNull());
    QCOMPARE(open->state().value({QStringLiteral("other")}), QJsonValue(1));
}

void StandInTest::indexKeysComeBackAsArrays_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<QJsonValue>("answered");

    // Arrays are stored as objects keyed by index and given back as arrays.
    QTest::newRow("array") << QByteArray("[1, 2, 3]") << json(R"({"0": 1, "1": 2, "2": 3})")
                           << json("[1, 2, 3]");
    QTest::newRow("index keys") << QByteArray(R"({"0": "a", "1": "b"})")
                                << json(R"({"0": "a", "1": "b"})") << json(R"(["a", "b"])");
    // The rows fit this pattern: an answer is an array when every key is a plain index and more
    // than half of the slots up to the highest are filled. Keys 0 and 2 fill 2 of 3 slots, so the
    // answer is an array with null in the gap.
    QTest::newRow("a gap filled with null")
        << QByteArray(R"({"0": "a", "2": "c"})") << json(R"({"0": "a", "2": "c"})")
        << json(R"(["a", null, "c"])");
    QTest::newRow("array holding a null")
        << QByteArray("[1, null, 3]") << json(R"({"0": 1, "2": 3})") << json("[1, null, 3]");
    // Keys 0 and 3 fill only 2 of 4 slots, which is not more than half, so the node stays an
    // object.
    QTest::newRow("half filled stays an object")
        << QByteArray(R"({"0": "a", "3": "d"})") << json(R"({"0": "a", "3": "d"})")
        << json(R"({"0": "a", "3": "d"})");
    QTest::newRow("one high index")
        << QByteArray(R"({"1": "b"})") << json(R"({"1": "b"})") << json(R"({"1": "b"})");
    // The nulls are not stored, so only key 2 remains, filling 1 of 3 slots, and the answer is an
    // object.
    QTest::newRow("mostly nulls") << QByteArray(R"([null, null, "c"])") << json(R"({"2": "c"})")
                                  << json(R"({"2": "c"})");
    // "01" is not a plain index, so the whole node stays an object.
    QTest::newRow("leading zero is no index")
        << QByteArray(R"({"0": "a", "01": "b"})") << json(R"({"0": "a", "01": "b"})")
        << json(R"({"0": "a", "01": "b"})");
    QTest::newRow("negative is no index")
        << QByteArray(R"({"-1": "a", "0": "b"})") << json(R"({"-1": "a", "0": "b"})")
        << json(R"({"-1": "a", "0": "b"})");
    QTest::newRow("a name among indexes")
        << QByteArray(R"({"0": "a", "x": "b"})") << json(R"({"0": "a", "x": "b"})")
        << json(R"({"0": "a", "x": "b"})");
    // Conversion happens at every level, both when storing and when answering.
    QTest::newRow("nested") << QByteArray(R"({"list": [{"a": 1}, {"b": [true]}]})")
                            << json(R"({"list": {"0": {"a": 1}, "1": {"b": {"0": true}}}})")
                            << json(R"({"list": [{"a": 1}, {"b": [true]}]})");
}

void StandInTest::indexKeysComeBackAsArrays()
{
    QFETCH(QByteArray, written);
    QFETCH(QJsonValue, stored);
    QFETCH(QJsonValue, answered);

    const RawAnswer put = rawRequest(open->port(), "PUT", QStringLiteral("/list.json"), written);
    QCOMPARE(put.status, 200);
    // Even the answer to the PUT already converts index keys back to arrays.
    QCOMPARE(put.body, answered);
    QCOMPARE(open->state().value({QStringLiteral("list")}), stored);
    QCOMPARE(rawRequest(open->port(), "GET", QStringLiteral("/list.json")).body, answered);
    const RawAnswer parent = rawRequest(open->port(), "GET", QStringLiteral("/.json"));
    // A read of the root converts the nested node as well.
    QCOMPARE(parent.body.toObject().value(QStringLiteral("list")), answered);
}

void StandInTest::refusesBadKeysAndBodies_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // empty: accepted

    const QByteArray get("GET"), put("PUT"), post("POST");
    QTest::newRow("body that is no json")
        << put << "/v.json" << QByteArray("{broken") << bodyRefusal;
    QTest::newRow("two values") << post << "/v.json" << QByteArray("1 2") << bodyRefusal;
    // Each percent-escape is decoded before the key is checked, so an encoded '.', '$', '#', '[',
    // ']', '/' or control character is refused. A decoded '/' is refused inside a key rather than
    // taken as a separator.
    for (const char *encoded : {"%2E", "%24", "%23", "%5B", "%5D", "%2F", "%01", "%1F", "%7F"})
        QTest::newRow(qPrintable(QStringLiteral("path key with ") + QLatin1String(encoded)))
            << get << QStringLiteral("/v/a%1b.json").arg(QLatin1String(encoded)) << QByteArray()
            << pathRefusal;
    // These are JSON escapes, so the keys arrive holding the control characters 0x01 and 0x7F.
    for (const char *key : {"a.b", "a$b", "a#b", "a[b", "a]b", "a/b", "a\\u0001b", "a\\u007fb"})
        QTest::newRow(qPrintable(QStringLiteral("written key ") + QLatin1String(key)))
            << put << "/v.json" << (QByteArray(R"({"ok": 1, ")") + key + R"(": 2})") << dataRefusal;
    // Keys are checked at every depth.
    QTest::newRow("bad key deep down")
        << put << "/v.json" << QByteArray(R"({"a": {"b": {"c#": 1}}})") << dataRefusal;
    QTest::newRow("bad key in an array")
        << put << "/v.json" << QByteArray(R"([{"a.b": 1}])") << dataRefusal;
    QTest::newRow("bad key pushed")
        << post << "/v.json" << QByteArray(R"({"a]": 1})") << dataRefusal;
    // Letters outside ASCII, spaces and other punctuation are accepted.
    QTest::newRow("keys that are fine")
        << put << "/v/città ☀.json" << QByteArray(R"({"with space": 1, "a-b_c~:@!": 2})")
        << QString();

    // Key length is counted in UTF-8 bytes, with at most 768 allowed.
    const QString longest(768, QLatin1Char('k'));
    QTest::newRow("path key of 768 bytes")
        << get << "/" + longest + ".json" << QByteArray() << QString();
    QTest::newRow("path key of 769 bytes")
        << get << "/" + longest + "k.json" << QByteArray() << pathRefusal;
    // Each é takes two UTF-8 bytes, so 384 make 768 bytes and 385 make 770.
    QTest::newRow("path key of 768 bytes of two-byte letters")
        << get << "/" + QString(384, QChar(0xe9)) + ".json" << QByteArray() << QString();
    QTest::newRow("path key of 770 bytes of two-byte letters")
        << get << "/" + QString(385, QChar(0xe9)) + ".json" << QByteArray() << pathRefusal;
    QTest::newRow("written key of 768 bytes")
        << put << "/v.json" << QByteArray("{\"" + longest.toLatin1() + "\": 1}") << QString();
    QTest::newRow("written key of 769 bytes")
        << put << "/v.json" << QByteArray("{\"" + longest.toLatin1() + "k\": 1}") << dataRefusal;

    // A path may hold at most 32 keys.
    QTest::newRow("path of 32 keys") << get << deepPath(32) + ".json" << QByteArray() << QString();
    QTest::newRow("path of 33 keys")
        << get << deepPath(33) + ".json" << QByteArray() << pathRefusal;
    // The 30 path keys plus a and b reach level 32. With 31 path keys they would reach 33.
    QTest::newRow("value reaching level 32")
        << put << deepPath(30) + ".json" << QByteArray(R"({"a": {"b": 1}})") << QString();
    QTest::newRow("value reaching level 33")
        << put << deepPath(31) + ".json" << QByteArray(R"({"a": {"b": 1}})") << dataRefusal;
    // A push adds one generated key, so 31 keys plus 1 make 32 and 32 keys plus 1 make 33. A
    // 32-key path alone is accepted, which is why that refusal is a data refusal and not a path
    // refusal.
    QTest::newRow("push reaching level 32")
        << post << deepPath(31) + ".json" << QByteArray("1") << QString();
    QTest::newRow("push reaching level 33")
        << post << deepPath(32) + ".json" << QByteArray("1") << dataRefusal;
}

void StandInTest::refusesBadKeysAndBodies()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, target);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);

    // Clears the tree so that the check after a refusal can see that nothing was stored.
    open->state().setValue({}, QJsonValue());
    const RawAnswer answer = rawRequest(open->port(), method, target, body);
    if (error.isEmpty()) {
        QCOMPARE(answer.status, 200);
        return;
    }
    QCOMPARE(answer.status, 400);
    QCOMPARE(answer.body, QJsonValue(QJsonObject {{QStringLiteral("error"), error}}));
    // A refused write stores nothing at all.
    QVERIFY(open->state().value({}).isNull());
}

void StandInTest::otherRoutesTakeNoDatabaseKeys_data()
{
    QTest::addColumn<QString>("path");

    QTest::newRow("functions") << "functions/listYornServerUsers";
    QTest::newRow("test routes") << "__test/reply";
    QTest::newRow("accounts") << "v1/accounts:signUp";
    QTest::newRow("emulator listing") << "emulator/v1/projects/demo-yorn/oobCodes";
}

void StandInTest::otherRoutesTakeNoDatabaseKeys()
{
    QFETCH(QString, path);
    // The .json suffix makes each path a database path, even where it starts like a service route.
    const QString target = QLatin1Char('/') + path + QStringLiteral(".json");
    const QByteArray value = "\"data at " + path.toUtf8() + "\"";

    const RawAnswer written = rawRequest(open->port(), "PUT", target, value);
    QCOMPARE(written.status, 200);
    QCOMPARE(written.body, json(value));
    // The colon in "accounts:signUp" stays inside the key.
    QCOMPARE(open->state().value(path.split(QLatin1Char('/'))), json(value));
    QCOMPARE(rawRequest(open->port(), "GET", target).body, json(value));

    // The services' own routes answer as before.
    const RawAnswer function
        = rawRequest(open->port(), "POST", QStringLiteral("/functions/listYornServerUsers"),
            R"({"data": {"serverId": "viaggi-parma"}})");
    // Without the suffix, the callable route answers. With no Authorization field, it answers 401
    // UNAUTHENTICATED.
    QCOMPARE(function.status, 401);
    QCOMPARE(function.body.toObject().value("error").toObject().value("status").toString(),
        QStringLiteral("UNAUTHENTICATED"));
    QCOMPARE(
        rawRequest(open->port(), "GET", QStringLiteral("/__test/reply?status=202&body=7")).status,
        202);
}

void StandInTest::keepsAcceptingAfterDroppedConnections_data()
{
    QTest::addColumn<int>("drop");

    QTest::newRow("closed before the handshake") << int(BeforeHandshake);
    QTest::newRow("closed during the handshake") << int(DuringHandshake);
    QTest::newRow("no TLS at all") << int(WithoutTls);
}

void StandInTest::keepsAcceptingAfterDroppedConnections()
{
    QFETCH(int, drop);

    // A fresh server, so sockets left over from other slots cannot affect the final count.
    const std::unique_ptr<StandInServer> standIn = startOpenStandIn();
    QVERIFY(standIn);
    // More than the listener lets wait to be taken.
    for (int connection = 0; connection < 40; ++connection) {
        QSslSocket socket;
        if (drop == DuringHandshake) {
            socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), standIn->port());
            // During the handshake, the connection waits only until the client's hello has been
            // flushed.
            QVERIFY(socket.waitForConnected(10000));
            // The client's hello is out; the stand-in's answer to it is never read.
            QVERIFY(QTest::qWaitFor([&]() { return socket.encryptedBytesToWrite() == 0; }, 10000));
        } else {
            socket.connectToHost(QHostAddress::LocalHost, standIn->port());
            QVERIFY(socket.waitForConnected(10000));
        }
        if (drop == WithoutTls) {
            // Plain HTTP sent to the TLS port. The test expects the server to close the connection
            // on its own.
            socket.write("GET /x.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QVERIFY(QTest::qWaitFor(
                [&]() { return socket.state() == QAbstractSocket::UnconnectedState; }, 10000));
        }
        // Drops the connection without any orderly close from the client side.
        socket.abort();
    }
    // Nothing is kept of them, and the next client is served.
    QTRY_VERIFY(standIn->findChildren<QSslSocket *>().isEmpty());
    // rawRequest must still reach a working server after all forty drops.
    QCOMPARE(rawRequest(standIn->port(), "GET", QStringLiteral("/x.json")).status, 200);
}

void StandInTest::refusesLongHeads_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("endless"); // the request goes on until the stand-in answers
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonValue>("answer");

    // The limit for a head is 64 KiB.
    const qsizetype longest = 64 * 1024;
    const QString message = QStringLiteral("Request Header Fields Too Large");
    // Each route family answers the refusal in its own shape: the database with a plain error
    // text, storage with a code and message, and callables with a status name.
    const QJsonValue database(QJsonObject {{QStringLiteral("error"), message}});
    const QJsonValue storage(QJsonObject {{QStringLiteral("error"),
        QJsonObject {{QStringLiteral("code"), 431}, {QStringLiteral("message"), message}}}});
    const QJsonValue callable(QJsonObject {{QStringLiteral("error"),
        QJsonObject {{QStringLiteral("message"), message},
            {QStringLiteral("status"), QStringLiteral("INVALID_ARGUMENT")}}}});
    QTest::newRow("database write")
        << paddedHead("PUT", "/notes.json", 2, 70 * 1024) + "{}" << false << 431 << database;
    // Only the head is sent: the answer comes before any of the body.
    QTest::newRow("upload announcing 40 MiB")
        << paddedHead("POST", "/v0/b/b/o?name=big.jpg", 40 * 1024 * 1024, 70 * 1024) << false << 431
        << storage;
    QTest::newRow("callable") << paddedHead("POST", "/functions/listYornServerUsers", 2, 70 * 1024)
            + "{}" << false << 431
                              << callable;
    QTest::newRow("ending a byte past the limit")
        << paddedHead("GET", "/notes.json", 0, longest + 1) << false << 431 << database;
    // Because paddedHead sets the exact total, these two rows differ by a single byte.
    QTest::newRow("ending at the limit")
        << paddedHead("GET", "/notes.json", 0, longest) << false << 200 << QJsonValue();
    // The path prefix picks the storage error shape before the head is even complete.
    QTest::newRow("endless request line") << QByteArray("GET /v0/b/") << true << 431 << storage;
    QTest::newRow("endless field")
        << QByteArray("GET /notes.json HTTP/1.1\r\nX-Padding: ") << true << 431 << database;
}

void StandInTest::refusesLongHeads()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, endless);
    QFETCH(int, status);
    QFETCH(QJsonValue, answer);

    BodyLimitListener::Timeouts timeouts;
    // Keeps the refused connection's shutdown short, so closedByStandIn sees the close within its
    // wait.
    timeouts.linger = 200;
    const std::unique_ptr<StandInServer> standIn = startOpenStandIn(timeouts);
    QVERIFY(standIn);
    RawConnection connection;
    QVERIFY(connection.open(standIn->port()));
    QVERIFY(connection.send(request));
    // For endless rows, 16 KiB pieces are sent until answer bytes arrive, stopping after 64
    // pieces, which is 1 MiB.
    for (int piece = 0; endless && piece < 64 && connection.socket.bytesAvailable() == 0; ++piece)
        QVERIFY(connection.send(QByteArray(16 * 1024, 'x')));
    const auto [answerStatus, answerBody] = connection.answer();
    QCOMPARE(answerStatus, status);
    QCOMPARE(answerBody, answer);
    if (status == 200) {
        // The head at the limit reaches a service exactly once.
        QCOMPARE(standIn->receivedCount, 1);
        return;
    }
    // Refused before any service saw the request.
    QVERIFY(connection.closedByStandIn());
    // receivedCount stays 0, so no request reached a service.
    QCOMPARE(standIn->receivedCount, 0);
}

void StandInTest::closesQuietConnections_data()
{
    QTest::addColumn<int>("quiet");
    QTest::addColumn<bool>("closed");

    QTest::newRow("nothing sent, not even a handshake") << int(NothingSent) << true;
    QTest::newRow("a handshake that stops") << int(StalledHandshake) << true;
    QTest::newRow("nothing sent after the handshake") << int(HandshakeOnly) << true;
    QTest::newRow("half a head") << int(HalfHead) << true;
    QTest::newRow("a head that trickles on") << int(TricklingHead) << true;
    QTest::newRow("a body that stops") << int(StalledBody) << true;
    // A body that keeps arriving is not closed. Neither is a slow reader of an answer.
    QTest::newRow("a body that trickles on") << int(TricklingBody) << false;
    QTest::newRow("kept alive after an answer") << int(KeptAlive) << true;
    QTest::newRow("an answer being taken") << int(TakingAnswer) << false;
}

void StandInTest::closesQuietConnections()
{
    QFETCH(int, quiet);
    QFETCH(bool, closed);

    // Three one-second limits and a 200 ms one, so quiet connections are closed within the
    // ten-second wait of closedByStandIn.
    const BodyLimitListener::Timeouts timeouts {1000, 1000, 1000, 200};
    const std::unique_ptr<StandInServer> standIn = startOpenStandIn(timeouts);
    QVERIFY(standIn);
    RawConnection connection;
    QVERIFY(openQuiet(connection, standIn->port(), Quiet(quiet)));
    if (closed) {
        // A head has its time as a whole, however it trickles.
        QVERIFY(connection.closedByStandIn(quiet == TricklingHead ? "x" : QByteArray()));
        // The server also drops its socket objects for closed connections.
        QTRY_VERIFY(standIn->findChildren<QSslSocket *>().isEmpty());
        return;
    }
    if (quiet == TakingAnswer) {
        // Each piece taken starts the idle time again.
        for (int look = 0; look < 30; ++look) {
            // 30 looks at 50 ms each take 1.5 s, which is longer than the one-second idle limit,
            // yet the answer must still be open.
            QTest::qWait(timeouts.idle / 20);
            connection.socket.readAll();
        }
        QCOMPARE(standIn->testRoutes()->endlessAnswers().open, 1);
        return;
    }
    // A body's time starts again with each piece: one that takes longer in all is read whole.
    for (qsizetype start = 0; start < quietBody.size(); start += 4) {
        QTest::qWait(timeouts.body / 3);
        QVERIFY(connection.send(quietBody.mid(start, 4)));
    }
    // The open server answers a PUT by echoing the body.
    QCOMPARE(connection.answer(), std::make_pair(200, QJsonValue(json(quietBody))));
}

void StandInTest::servesBesideQuietConnections()
{
    const std::unique_ptr<StandInServer> standIn = startOpenStandIn();
    QVERIFY(standIn);
    std::vector<std::unique_ptr<RawConnection>> quiet;
    // Six kinds of quiet connection, 40 each, make 240 open connections before the ordinary
    // request is sent.
    for (const Quiet kind :
        {NothingSent, HandshakeOnly, HalfHead, StalledBody, KeptAlive, StalledHandshake}) {
        for (int connection = 0; connection < 40; ++connection) {
            quiet.push_back(std::make_unique<RawConnection>());
            QVERIFY(openQuiet(*quiet.back(), standIn->port(), kind));
        }
    }
    QCOMPARE(rawRequest(standIn->port(), "GET", QStringLiteral("/quiet.json")).status, 200);
    // Answered while every one of them was still open.
    for (const auto &connection : quiet)
        QCOMPARE(connection->socket.state(), QAbstractSocket::ConnectedState);
}

void StandInTest::limitsEachRequestOnAConnection_data()
{
    QTest::addColumn<qint64>("secondBytes");
    QTest::addColumn<int>("status");

    // An upload of exactly BodyLimits::storageUpload bytes is accepted, and one byte more is
    // answered with 413.
    QTest::newRow("at the limit") << BodyLimits::storageUpload << 200;
    QTest::newRow("past it") << BodyLimits::storageUpload + 1 << 413;
}

// Two uploads, one after the other on one kept-alive connection.
void StandInTest::limitsEachRequestOnAConnection()
{
    QFETCH(qint64, secondBytes);
    QFETCH(int, status);

    const QString uid = QStringLiteral("uploader0001");
    // The token is issued directly by the open server for this uid.
    const QByteArray fields = "Content-Type: image/jpeg\r\nAuthorization: Bearer "
        + open->tokens().issue(uid, QString()).toLatin1() + "\r\n";
    // The counter is static, so every upload name stays unique across both data rows.
    static int uploads = 0;
    const auto upload = [&](qint64 bytes) {
        const QString name = QStringLiteral("tripImages/yorn_%1_%2.jpg").arg(uid).arg(++uploads);
        return requestHead("POST",
                   "/v0/b/yorn-test.appspot.com/o?name=" + QUrl::toPercentEncoding(name), bytes,
                   fields)
            + QByteArray(bytes, 'j');
    };
    RawConnection connection;
    QVERIFY(connection.open(open->port()));
    QVERIFY(connection.send(upload(1024 * 1024)));
    // The first 1 MiB upload must succeed on its own.
    QCOMPARE(connection.answer().first, 200);
    QVERIFY(connection.send(upload(secondBytes)));
    // After the first megabyte, an upload of exactly the limit still passes. The limit therefore
    // applies to each request and does not add up across the connection.
    QCOMPARE(connection.answer().first, status);
}

void StandInTest::keepsDataInItsFolderAcrossRestarts()
{
    QTemporaryDir data;
    // Port 0 lets the program pick a port. Both runs share the same data folder.
    const QStringList arguments {QStringLiteral("--port"), QStringLiteral("0"),
        QStringLiteral("--data"), data.path(), QStringLiteral("--certificate"),
        TestEnvironment::tlsFile(QStringLiteral("server.pem")), QStringLiteral("--key"),
        TestEnvironment::tlsFile(QStringLiteral("server.key")), QStringLiteral("--rules"),
        TestEnvironment::openRulesFile()};
    // The chosen port is read from the program's output.
    const QRegularExpression serving(QStringLiteral("serving https://localhost:(\\d+)\n"));
    const QJsonValue record(QJsonObject {{"adminUid", "u1"}});

    for (int run = 0; run < 2; ++run) {
        QProcess standIn;
        standIn.start(QStringLiteral(YORN_STANDIN_PROGRAM), arguments);
        QByteArray output;
        // The program prints its ready line once it is serving.
        QVERIFY(QTest::qWaitFor(
            [&]() {
                output += standIn.readAllStandardOutput();
                return output.contains("yorn-standin: ready\n");
            },
            10000));
        const quint16 port = quint16(serving.match(QString::fromUtf8(output)).captured(1).toUInt());
        QVERIFY(port != 0);

        const QString target = QStringLiteral("/servers/demo.json");
        // Only the first run writes. The second run reads the value back, so the value must come
        // from the data folder.
        if (run == 0)
            QCOMPARE(
                rawRequest(port, "PUT", target, QJsonDocument(record.toObject()).toJson()).status,
                200);
        QCOMPARE(rawRequest(port, "GET", target).body, record);
        standIn.terminate();
        // The process must end within ten seconds of terminate.
        QVERIFY(standIn.waitForFinished(10000));
    }
    // The program keeps its data in database.json inside the folder.
    QVERIFY(QFile::exists(data.filePath(QStringLiteral("database.json"))));
}

void StandInTest::programRefusesToStart_data()
{
    QTest::addColumn<QByteArray>("rules"); // empty: the project's
    QTest::addColumn<bool>("portInUse");
    // The placeholders are filled in by programRefusesToStart before the check.
    QTest::addColumn<QString>("message"); // <rules>: the rules file, <port>: the port

    QTest::newRow("rules that do not parse")
        << QByteArray("{\"rules\": {\n  \".read\": true,\n}}") << false << "<rules>:3:";
    QTest::newRow("rules it does not serve")
        << QByteArray(R"({"rules": {".read": "auth.token.admin == true"}})") << false
        << "<rules>: rules/.read: unsupported expression";
    // The text is 15 characters long, so character 16 is just past the trailing "&&".
    QTest::newRow("rules with a syntax error")
        << QByteArray(R"({"rules": {".read": "auth != null &&"}})") << false
        << "<rules>: rules/.read: syntax error at character 16";
    // Uses the project's rules, so only the port can cause the refusal.
    QTest::newRow("port in use") << QByteArray() << true << "cannot listen on 127.0.0.1:<port>: ";
}

void StandInTest::programRefusesToStart()
{
    QFETCH(QByteArray, rules);
    QFETCH(bool, portInUse);
    QFETCH(QString, message);

    // An empty row uses the project's rules file. Otherwise the row's text is written to a file
    // first.
    const QString rulesFile = rules.isEmpty()
        ? TestEnvironment::rulesFile()
        : writeFile(folder, QStringLiteral("program.rules.json"), rules);
    // This program's own stand-in holds its port.
    const quint16 port = portInUse ? TestEnvironment::port() : 0;
    // Fills in the real file path and port, so the whole message can be matched.
    message.replace(QStringLiteral("<rules>"), rulesFile);
    message.replace(QStringLiteral("<port>"), QString::number(port));

    QProcess standIn;
    standIn.start(QStringLiteral(YORN_STANDIN_PROGRAM),
        {QStringLiteral("--port"), QString::number(port), QStringLiteral("--certificate"),
            TestEnvironment::tlsFile(QStringLiteral("server.pem")), QStringLiteral("--key"),
            TestEnvironment::tlsFile(QStringLiteral("server.key")), QStringLiteral("--rules"),
            rulesFile});
    QVERIFY(standIn.waitForFinished(10000));
    QCOMPARE(standIn.exitStatus(), QProcess::NormalExit);
    // A refusal is a normal exit with exit code 1.
    QCOMPARE(standIn.exitCode(), 1);
    const QString errors = QString::fromUtf8(standIn.readAllStandardError());
    QVERIFY2(errors.contains(QStringLiteral("yorn-standin: ") + message), qPrintable(errors));
    // Nothing appears on standard output, in particular no ready line.
    QVERIFY(standIn.readAllStandardOutput().isEmpty());
}

void StandInTest::programPortOutlivesItsStandIns()
{
    const auto refused = []() {
        // Opens a plain TCP connection to the program's fixed port.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, TestEnvironment::port());
        // Counts as refused only when the connection fails with ConnectionRefusedError, not when
        // it merely times out.
        return !socket.waitForConnected(5000)
            && socket.error() == QAbstractSocket::ConnectionRefusedError;
    };
    // Between stand-ins the port stays this program's: refused, and free to listen on again.
    server.reset();
    // Once the shared server is reset, nothing listens on the port anymore.
    QVERIFY(refused());
    // Two cycles show that the port can be listened on again right after each shutdown.
    for (int run = 0; run < 2; ++run) {
        server = TestEnvironment::startStandIn();
        QVERIFY(server);
        // A restarted server gets the same fixed port back.
        QCOMPARE(server->port(), TestEnvironment::port());
        QCOMPARE(rawRequest(TestEnvironment::port(), "GET", QStringLiteral("/serversData/x.json"))
                     .status,
            200);
        server.reset();
        // This slot runs last and leaves the shared server reset.
        QVERIFY(refused());
    }
}

YORN_TEST_MAIN(StandInTest)
#include "tst_standin.moc"
