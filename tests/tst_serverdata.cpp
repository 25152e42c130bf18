/*
 * Checks the ServerData helpers that spell database paths, build the JSON records written at them
 * and read meaning back from stored values. Most tests are data-driven and call one helper per
 * row. writesLandUnderTheirIds, storedFalsyMarkersReadBackAsStored and
 * deletingATripLeavesWhatHangsOnItsId go through the server started in initTestCase: they write
 * with the registered account's sign-in state, then compare what the server's state tree holds and
 * what reads return. initTestCase must run before those three, because it starts the server with
 * the project's rules file and captures that sign-in state.
 */
#include "firebase.h"
#include "outcome.h"
#include "serverdata.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace ServerData;

namespace {

// Wraps the text in an array before parsing, since QJsonDocument::fromJson takes only an object or
// array at top level. This way bare scalars can be parsed too: "null" becomes [null], whose first
// element is a Null value.
QJsonValue parse(const char *json)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + json + "]");
    return document.array().first();
}

// Compact output has no whitespace, so records can be compared byte for byte with the expected
// literals.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Ids as the database may hand them back: all of these stay one key each.
const QString oddTripId = QStringLiteral("Città 1%2F?x&y=1+z");
// Holds a non-ASCII letter, a blank, a percent escape and punctuation, which must all reach the
// database as part of one key.
const QString oddUid = QStringLiteral("üser %41~-_");

} // namespace

class ServerDataTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pathsAreSpelledAsTheTreeHasThem_data();
    void pathsAreSpelledAsTheTreeHasThem();
    void recordsAreWrittenExactly_data();
    void recordsAreWrittenExactly();
    void writesLandUnderTheirIds_data();
    void writesLandUnderTheirIds();
    void serverNamesAreSafeSegments_data();
    void serverNamesAreSafeSegments();
    void tripBelongsToServerByItsServerName_data();
    void tripBelongsToServerByItsServerName();
    void onlyJsonTrueIsABookingRequest_data();
    void onlyJsonTrueIsABookingRequest();
    void requestersAreTheTripsTrueEntriesInKeyOrder_data();
    void requestersAreTheTripsTrueEntriesInKeyOrder();
    void onlyTheExactTextAcceptedIsAnApproval_data();
    void onlyTheExactTextAcceptedIsAnApproval();
    void anythingButNullIsStored_data();
    void anythingButNullIsStored();
    void storedFalsyMarkersReadBackAsStored_data();
    void storedFalsyMarkersReadBackAsStored();
    void onlyTheExactAccountIsTheAdministrator_data();
    void onlyTheExactAccountIsTheAdministrator();
    void deletingATripLeavesWhatHangsOnItsId();

private:
    // Empty if the server fails to start, and initTestCase checks for that before any test uses
    // it.
    std::unique_ptr<StandInServer> server;
    QStringList administrator; // sign-in state of the account that writes, as the pages do
};

void ServerDataTest::initTestCase()
{
    // The records here hold made-up account ids that the project's rules would refuse: what is
    // tested is where records land, which the rules do not decide.
    StandInServer::Options options = TestEnvironment::standInOptions();
    // The rules file is loaded so that reads and writes pass through the project's rules.
    options.rulesFile = TestEnvironment::openRulesFile();
    server = TestEnvironment::startStandIn(options);
    QVERIFY(server);
    Firebase firebase;
    QCOMPARE(finishAccountOperation(
                 firebase, RegisterAccount, QStringLiteral("admin@x.it"), QStringLiteral("secret1"))
                 .error,
        QString());
    // Captured once here, then restored by setSignInState in each test that writes as this
    // account.
    administrator = signInState(firebase);
}

// Each row pairs a helper's path with the literal spelling of that node in the database tree.
void ServerDataTest::pathsAreSpelledAsTheTreeHasThem_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    const QString tripId = QStringLiteral("roma_italia_20261220_20261227_1767225600123");
    const QString uid = QStringLiteral("Xy7AbCdEfGhIjKlMnOpQrStUv12");
    const QString server = QStringLiteral("viaggi-parma");

    QTest::newRow("all trips") << publicTripsPath() << "publicTrips";
    QTest::newRow("trip") << tripPath(tripId) << "publicTrips/" + tripId;
    QTest::newRow("all bookings") << bookingsPath() << "bookings";
    QTest::newRow("approval") << bookingApprovalPath(tripId, uid)
                              << "bookingApprovals/" + tripId + "/" + uid;
    QTest::newRow("approval status") << bookingApprovalStatusPath(tripId, uid)
                                     << "bookingApprovals/" + tripId + "/" + uid + "/status";
    QTest::newRow("profile") << userPath(uid) << "users/" + uid;
    QTest::newRow("display name") << displayNamePath(uid) << "users/" + uid + "/displayName";
    QTest::newRow("server name") << userServerNamePath(uid) << "users/" + uid + "/serverName";
    // The notice key joins a fixed prefix and the trip id, so a user holds one accepted-booking
    // notice per trip under mail.
    QTest::newRow("notice") << bookingAcceptedNoticePath(uid, tripId)
                            << "users/" + uid + "/mail/booking_accepted_" + tripId;
    QTest::newRow("server record") << serverRecordPath(server) << "serversData/viaggi-parma";
    QTest::newRow("server admin") << serverAdminPath(server) << "serversData/viaggi-parma/adminUid";
    QTest::newRow("public server") << publicServerPath(server) << "publicServers/viaggi-parma";
    QTest::newRow("chat") << chatMessagesPath(tripId) << "tripChats/" + tripId + "/messages";

    // No encoding of their own: the client encodes each segment once.
    QTest::newRow("odd trip") << tripPath(oddTripId) << "publicTrips/" + oddTripId;
    QTest::newRow("odd approval") << bookingApprovalStatusPath(oddTripId, oddUid)
                                  << "bookingApprovals/" + oddTripId + "/" + oddUid + "/status";
    QTest::newRow("odd notice") << bookingAcceptedNoticePath(oddUid, oddTripId)
                                << "users/" + oddUid + "/mail/booking_accepted_" + oddTripId;
    QTest::newRow("odd chat") << chatMessagesPath(oddTripId)
                              << "tripChats/" + oddTripId + "/messages";
}

void ServerDataTest::pathsAreSpelledAsTheTreeHasThem()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(path, expected);
}

// Each row pairs a record's toJson output with its exact compact bytes. This pins key names, value
// types and the presence of empty fields.
void ServerDataTest::recordsAreWrittenExactly_data()
{
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<QByteArray>("expected");

    // Keys in the order the JSON object keeps them; milliseconds beyond 32 bits stay integers.
    Trip trip {QStringLiteral("roma_italia_20261220_20261227_1767225600123"),
        QStringLiteral("Roma, Italia"), QStringLiteral("20-12-2026"), QStringLiteral("27-12-2026"),
        199, QStringLiteral("https://storage.example/o/cover.jpg?alt=media&token=t"),
        QStringLiteral("viaggi-parma")};
    // A whole price of 199 is written as 199, not 199.0, and the id's millisecond suffix stays
    // inside the id text.
    QTest::newRow("trip")
        << trip.toJson()
        << QByteArray(R"({"destination":"Roma, Italia","endDate":"27-12-2026",)"
                      R"("id":"roma_italia_20261220_20261227_1767225600123",)"
                      R"("imageUrl":"https://storage.example/o/cover.jpg?alt=media&token=t",)"
                      R"("pricePP":199,"serverName":"viaggi-parma","startDate":"20-12-2026"})");
    // A price with cents keeps its fraction. A cleared cover is still written, as an empty
    // imageUrl, not left out.
    trip.pricePP = 199.5;
    trip.imageUrl.clear();
    QTest::newRow("trip with cents, no cover")
        << trip.toJson()
        << QByteArray(R"({"destination":"Roma, Italia","endDate":"27-12-2026",)"
                      R"("id":"roma_italia_20261220_20261227_1767225600123","imageUrl":"",)"
                      R"("pricePP":199.5,"serverName":"viaggi-parma","startDate":"20-12-2026"})");
    // A zero price is written as 0, not dropped.
    trip.pricePP = 0;
    QTest::newRow("free trip")
        << trip.toJson()
        << QByteArray(R"({"destination":"Roma, Italia","endDate":"27-12-2026",)"
                      R"("id":"roma_italia_20261220_20261227_1767225600123","imageUrl":"",)"
                      R"("pricePP":0,"serverName":"viaggi-parma","startDate":"20-12-2026"})");

    // The status "accepted" is fixed by the record itself. Only the admin uid and the update time
    // come from the caller.
    QTest::newRow("approval")
        << BookingApproval {QStringLiteral("admin-uid"), 1767225600123}.toJson()
        << QByteArray(R"({"adminUid":"admin-uid","status":"accepted","updatedAt":1767225600123})");

    const InboxNotification notice = InboxNotification::bookingAccepted(QStringLiteral("admin-uid"),
        QStringLiteral("traveller-uid"), QStringLiteral("trip_1"), QStringLiteral("Perù"));
    QTest::newRow("notice") << notice.toJson()
                            << QByteArray(
                                   R"({"message":"La prenotazione per Perù è stata accettata.",)"
                                   R"("recipientUid":"traveller-uid","senderUid":"admin-uid",)"
                                   R"("title":"Prenotazione accettata","tripId":"trip_1",)"
                                   R"("type":"booking_accepted"})");
    // An empty destination is put into the message as it is, which leaves two blanks between the
    // words around it.
    QTest::newRow("notice without destination")
        << InboxNotification::bookingAccepted(
               QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QString())
               .toJson()
        << QByteArray(R"({"message":"La prenotazione per  è stata accettata.",)"
                      R"("recipientUid":"b","senderUid":"a","title":"Prenotazione accettata",)"
                      R"("tripId":"c","type":"booking_accepted"})");

    const ChatMessage message {QStringLiteral("admin@example.com"), QStringLiteral("admin-uid"),
        QStringLiteral("Ci vediamo alle 8"), 1767225600123};
    QTest::newRow("chat message")
        << message.toJson()
        << QByteArray(R"({"sender":"admin@example.com","senderUid":"admin-uid",)"
                      R"("text":"Ci vediamo alle 8","timestamp":1767225600123})");
}

void ServerDataTest::recordsAreWrittenExactly()
{
    QFETCH(QJsonObject, record);
    QFETCH(QByteArray, expected);
    QCOMPARE(compact(record), expected);
}

// Each row gives a path, the record to put there and the tree keys where it must end up. The odd
// ids contain %2F, ?, & and +, and each must stay a single key, neither split nor decoded.
void ServerDataTest::writesLandUnderTheirIds_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<QStringList>("keys");

    const Trip trip {oddTripId, QStringLiteral("Perù"), QStringLiteral("01-02-2027"),
        QStringLiteral("08-02-2027"), 250.75, QStringLiteral("https://storage.example/cover.jpg"),
        QStringLiteral("viaggi-parma")};
    QTest::newRow("trip") << tripPath(oddTripId) << trip.toJson()
                          << QStringList {QStringLiteral("publicTrips"), oddTripId};
    QTest::newRow("approval") << bookingApprovalPath(
        oddTripId, oddUid) << BookingApproval {QStringLiteral("admin-uid"), 1767225600123}.toJson()
                              << QStringList {
                                     QStringLiteral("bookingApprovals"), oddTripId, oddUid};
    QTest::newRow("notice") << bookingAcceptedNoticePath(oddUid, oddTripId)
                            << InboxNotification::bookingAccepted(QStringLiteral("admin-uid"),
                                   oddUid, oddTripId, QStringLiteral("Perù"))
                                   .toJson()
                            << QStringList {QStringLiteral("users"), oddUid, QStringLiteral("mail"),
                                   "booking_accepted_" + oddTripId};
}

// Writes the record as the administrator, checks the exact node in the server's state, then reads
// it back over the same path. A path encoded twice or split apart would fail one of these
// comparisons.
void ServerDataTest::writesLandUnderTheirIds()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, record);
    QFETCH(QStringList, keys);

    Firebase firebase;
    setSignInState(firebase, administrator);
    const Outcome written
        = databaseRequest(firebase, QNetworkAccessManager::PutOperation, path, record);
    QCOMPARE(written.error, QString());
    // Looks the record up by the key list, so the check does not depend on how the path was
    // encoded.
    QCOMPARE(server->state().value(keys), QJsonValue(record));

    const Outcome read = databaseRequest(firebase, QNetworkAccessManager::GetOperation, path);
    QCOMPARE(read.error, QString());
    QCOMPARE(read.result, QJsonValue(record));
}

// Valid names run from 3 to 32 characters: lower-case letters, digits and hyphens, with no hyphen
// at either end, though hyphens may stand side by side. Slashes and dots are refused, so a valid
// name is always a single path segment.
void ServerDataTest::serverNamesAreSafeSegments_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<bool>("valid");

    QTest::newRow("usual") << "viaggi-parma" << true;
    QTest::newRow("three characters") << "a1b" << true;
    QTest::newRow("two characters") << "ab" << false;
    QTest::newRow("32 characters") << QString(32, QLatin1Char('a')) << true;
    QTest::newRow("33 characters") << QString(33, QLatin1Char('a')) << false;
    QTest::newRow("hyphens in a row") << "viaggi--parma" << true;
    QTest::newRow("leading hyphen") << "-viaggi" << false;
    QTest::newRow("trailing hyphen") << "viaggi-" << false;
    QTest::newRow("underscore") << "viaggi_parma" << false;
    QTest::newRow("blank inside") << "viaggi parma" << false;
    QTest::newRow("accented letter") << "città" << false;
    QTest::newRow("capital") << "Viaggi-Parma" << false;
    // A trailing line break is refused, so the whole string is matched, not just its first line.
    QTest::newRow("trailing line break") << "viaggi-parma\n" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("slash") << "viaggi/parma" << false;
    QTest::newRow("dot segment") << ".." << false;
    QTest::newRow("climbing out") << "../users/abc" << false;
}

void ServerDataTest::serverNamesAreSafeSegments()
{
    QFETCH(QString, identifier);
    QFETCH(bool, valid);
    QCOMPARE(isServerName(identifier), valid);
}

// Only a text serverName can match. It matches after surrounding blanks are trimmed and letter
// case is ignored. Numbers, booleans, objects, a missing key or a trip that is not an object never
// belong.
void ServerDataTest::tripBelongsToServerByItsServerName_data()
{
    QTest::addColumn<QJsonValue>("trip");
    QTest::addColumn<QString>("serverName");
    QTest::addColumn<bool>("belongs");

    const QString server = QStringLiteral("viaggi-parma");
    QTest::newRow("same") << parse(R"({"serverName":"viaggi-parma"})") << server << true;
    QTest::newRow("blanks around")
        << parse(R"({"serverName":"  viaggi-parma \t\n"})") << server << true;
    QTest::newRow("capitals") << parse(R"({"serverName":"Viaggi-PARMA"})") << server << true;
    QTest::newRow("blanks and capitals")
        << parse(R"({"serverName":" Viaggi-Parma "})") << server << true;
    QTest::newRow("other server") << parse(R"({"serverName":"viaggi-roma"})") << server << false;
    QTest::newRow("prefix only") << parse(R"({"serverName":"viaggi"})") << server << false;
    // The server name given is not itself checked for validity. A trip naming "viaggi parma"
    // belongs to a server of that name.
    QTest::newRow("blank inside") << parse(R"({"serverName":"viaggi parma"})")
                                  << QStringLiteral("viaggi parma") << true;
    // The number 123 does not match "123". Only text counts, as the next row shows.
    QTest::newRow("number") << parse(R"({"serverName":123})") << QStringLiteral("123") << false;
    QTest::newRow("number text") << parse(R"({"serverName":"123"})") << QStringLiteral("123")
                                 << true;
    QTest::newRow("boolean") << parse(R"({"serverName":true})") << QStringLiteral("true") << false;
    QTest::newRow("object") << parse(R"({"serverName":{"name":"viaggi-parma"}})") << server
                            << false;
    QTest::newRow("missing") << parse(R"({"destination":"Roma"})") << server << false;
    QTest::newRow("trip not an object") << parse(R"("viaggi-parma")") << server << false;
    QTest::newRow("trip null") << parse("null") << server << false;
    // A blank owner names no server, not even an empty identifier.
    QTest::newRow("missing, empty identifier")
        << parse(R"({"destination":"Roma"})") << QString() << false;
    QTest::newRow("number, empty identifier") << parse(R"({"serverName":7})") << QString() << false;
    QTest::newRow("blank, empty identifier")
        << parse(R"({"serverName":"   "})") << QString() << false;
}

void ServerDataTest::tripBelongsToServerByItsServerName()
{
    QFETCH(QJsonValue, trip);
    QFETCH(QString, serverName);
    QFETCH(bool, belongs);
    QCOMPARE(Trip::belongsToServer(trip, serverName), belongs);
}

// Only the JSON value true counts. The text "true", the number 1, containers, null and a missing
// value do not.
void ServerDataTest::onlyJsonTrueIsABookingRequest_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("request");

    QTest::newRow("true") << parse("true") << true;
    QTest::newRow("false") << parse("false") << false;
    QTest::newRow("null") << parse("null") << false;
    QTest::newRow("text true") << parse(R"("true")") << false;
    QTest::newRow("number 1") << parse("1") << false;
    QTest::newRow("number 1.0") << parse("1.0") << false;
    QTest::newRow("object") << parse(R"({"requested":true})") << false;
    QTest::newRow("array") << parse("[true]") << false;
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false;
}

void ServerDataTest::onlyJsonTrueIsABookingRequest()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, request);
    QCOMPARE(BookingRequest::isRequest(value), request);
}

// In one bookings tree, only trip_a and trip_b hold request entries, while trip_c and trip_d are
// plain values. The trip id is matched exactly, and a null or non-object bookings node gives no
// requesters.
void ServerDataTest::requestersAreTheTripsTrueEntriesInKeyOrder_data()
{
    QTest::addColumn<QJsonValue>("bookings");
    QTest::addColumn<QString>("tripId");
    QTest::addColumn<QStringList>("requesters");

    const QJsonValue bookings = parse(R"({
        "trip_a": {"zed": true, "Bob": true, "amy": true, "text": "true", "one": 1,
                   "no": false, "nil": null, "object": {"x": true}},
        "trip_b": {"carl": true},
        "trip_c": true,
        "trip_d": "amy"
    })");
    // Only the entries equal to true are kept, in the order the JSON object holds its keys: "Bob"
    // sorts before "amy" because upper-case letters come first.
    QTest::newRow("trip with mixed entries")
        << bookings << QStringLiteral("trip_a")
        << QStringList {QStringLiteral("Bob"), QStringLiteral("amy"), QStringLiteral("zed")};
    QTest::newRow("other trip") << bookings << QStringLiteral("trip_b")
                                << QStringList {QStringLiteral("carl")};
    QTest::newRow("trip id matched exactly")
        << bookings << QStringLiteral("Trip_B") << QStringList();
    QTest::newRow("no requests for the trip")
        << bookings << QStringLiteral("trip_x") << QStringList();
    // A trip entry that is not an object yields no requesters, even when it is true or text.
    QTest::newRow("trip entry true") << bookings << QStringLiteral("trip_c") << QStringList();
    QTest::newRow("trip entry text") << bookings << QStringLiteral("trip_d") << QStringList();
    QTest::newRow("no bookings node") << parse("null") << QStringLiteral("trip_a") << QStringList();
    QTest::newRow("bookings not an object")
        << parse(R"(["trip_a"])") << QStringLiteral("trip_a") << QStringList();
}

void ServerDataTest::requestersAreTheTripsTrueEntriesInKeyOrder()
{
    QFETCH(QJsonValue, bookings);
    QFETCH(QString, tripId);
    QFETCH(QStringList, requesters);
    QCOMPARE(BookingRequest::requesters(bookings, tripId), requesters);
}

// The status must be exactly the text "accepted". No folding of case and no trimming of blanks is
// allowed.
void ServerDataTest::onlyTheExactTextAcceptedIsAnApproval_data()
{
    QTest::addColumn<QJsonValue>("status");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("accepted") << parse(R"("accepted")") << true;
    QTest::newRow("capital") << parse(R"("Accepted")") << false;
    QTest::newRow("upper case") << parse(R"("ACCEPTED")") << false;
    QTest::newRow("blank before") << parse(R"(" accepted")") << false;
    QTest::newRow("blank after") << parse(R"("accepted ")") << false;
    QTest::newRow("other status") << parse(R"("rejected")") << false;
    QTest::newRow("empty") << parse(R"("")") << false;
    QTest::newRow("true") << parse("true") << false;
    QTest::newRow("number") << parse("1") << false;
    // A whole approval record is not a status, even though it holds "accepted" inside.
    QTest::newRow("whole record") << QJsonValue(BookingApproval {QStringLiteral("a"), 1}.toJson())
                                  << false;
    QTest::newRow("missing node") << parse("null") << false;
}

void ServerDataTest::onlyTheExactTextAcceptedIsAnApproval()
{
    QFETCH(QJsonValue, status);
    QFETCH(bool, accepted);
    QCOMPARE(BookingApproval::isAccepted(status), accepted);
}

// Only null and undefined count as absent. false, 0, an empty text and an empty container all
// count as stored.
void ServerDataTest::anythingButNullIsStored_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("stored");

    QTest::newRow("null") << parse("null") << false;
    QTest::newRow("undefined") << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("false") << parse("false") << true;
    QTest::newRow("zero") << parse("0") << true;
    QTest::newRow("empty text") << parse(R"("")") << true;
    QTest::newRow("empty object") << parse("{}") << true;
    QTest::newRow("empty array") << parse("[]") << true;
    QTest::newRow("record") << parse(R"({"adminUid":"admin-uid"})") << true;
}

void ServerDataTest::anythingButNullIsStored()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, stored);
    QCOMPARE(isStored(value), stored);
}

// Writes a falsy marker straight into the state, then reads it back over the network. A stored
// false, 0 or "" must still read back as stored, and a null node as absent.
void ServerDataTest::storedFalsyMarkersReadBackAsStored_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonValue>("marker");
    QTest::addColumn<bool>("stored");

    QTest::newRow("public false") << publicServerPath(QStringLiteral("falso")) << parse("false")
                                  << true;
    QTest::newRow("public zero") << publicServerPath(QStringLiteral("zero")) << parse("0") << true;
    QTest::newRow("public empty text")
        << publicServerPath(QStringLiteral("vuoto")) << parse(R"("")") << true;
    QTest::newRow("public nothing")
        << publicServerPath(QStringLiteral("libero")) << parse("null") << false;
    QTest::newRow("record false") << serverRecordPath(QStringLiteral("falso")) << parse("false")
                                  << true;
    QTest::newRow("record nothing")
        << serverRecordPath(QStringLiteral("libero")) << parse("null") << false;
}

void ServerDataTest::storedFalsyMarkersReadBackAsStored()
{
    QFETCH(QString, path);
    QFETCH(QJsonValue, marker);
    QFETCH(bool, stored);

    // The path is split on slashes into tree keys, and the marker is set directly in the server's
    // state.
    server->state().setValue(path.split(QLatin1Char('/')), marker);
    // Read with a client that has no sign-in state.
    Firebase firebase;
    const Outcome read = databaseRequest(firebase, QNetworkAccessManager::GetOperation, path);
    QCOMPARE(read.error, QString());
    QCOMPARE(isStored(read.result), stored);
}

// The adminUid must be text equal to the uid, with case and blanks exact. A number, a missing node
// or an empty uid never makes anyone administrator, even when both sides are empty.
void ServerDataTest::onlyTheExactAccountIsTheAdministrator_data()
{
    QTest::addColumn<QJsonValue>("adminUid");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<bool>("administrator");

    const QString uid = QStringLiteral("Xy7AbCdE");
    QTest::newRow("same") << parse(R"("Xy7AbCdE")") << uid << true;
    QTest::newRow("letter case") << parse(R"("xy7abcde")") << uid << false;
    QTest::newRow("blank after") << parse(R"("Xy7AbCdE ")") << uid << false;
    QTest::newRow("blank before") << parse(R"(" Xy7AbCdE")") << uid << false;
    QTest::newRow("other account") << parse(R"("Other")") << uid << false;
    QTest::newRow("no adminUid") << parse("null") << uid << false;
    QTest::newRow("number") << parse("123") << QStringLiteral("123") << false;
    QTest::newRow("empty both") << parse(R"("")") << QString() << false;
    QTest::newRow("missing, signed out") << parse("null") << QString() << false;
}

void ServerDataTest::onlyTheExactAccountIsTheAdministrator()
{
    QFETCH(QJsonValue, adminUid);
    QFETCH(QString, uid);
    QFETCH(bool, administrator);
    QCOMPARE(ServerRecord::isAdministrator(adminUid, uid), administrator);
}

// Stores two trips whose ids differ only in their last digit, a booking request, an accepted
// approval and one chat message for the first trip, then deletes that trip. Only the publicTrips
// entry must go. The other trip, the request, the approval and the message all stay.
void ServerDataTest::deletingATripLeavesWhatHangsOnItsId()
{
    const QString tripId = QStringLiteral("roma_20261220_20261227_1767225600123");
    const QString otherTripId = QStringLiteral("roma_20261220_20261227_1767225600124");
    const QString uid = QStringLiteral("traveller");
    const Trip trip {tripId, QStringLiteral("Roma"), QStringLiteral("20-12-2026"),
        QStringLiteral("27-12-2026"), 199, QStringLiteral("https://storage.example/cover.jpg"),
        QStringLiteral("viaggi-parma")};
    Trip otherTrip = trip;
    otherTrip.id = otherTripId;

    Firebase firebase;
    setSignInState(firebase, administrator);
    QCOMPARE(databaseRequest(
                 firebase, QNetworkAccessManager::PutOperation, tripPath(tripId), trip.toJson())
                 .error,
        QString());
    QCOMPARE(databaseRequest(firebase, QNetworkAccessManager::PutOperation, tripPath(otherTripId),
                 otherTrip.toJson())
                 .error,
        QString());
    // The traveller's own program asks to join.
    server->state().setValue({bookingsPath(), tripId, uid}, true);
    QCOMPARE(
        databaseRequest(firebase, QNetworkAccessManager::PutOperation,
            bookingApprovalPath(tripId, uid), BookingApproval {QStringLiteral("admin"), 1}.toJson())
            .error,
        QString());
    const ChatMessage message {QStringLiteral("admin@example.com"), QStringLiteral("admin"),
        QStringLiteral("Benvenuti"), 1767225600123};
    // A POST stores the message under a key the server generates, which is why it is later read
    // back by position, not by name.
    QCOMPARE(databaseRequest(firebase, QNetworkAccessManager::PostOperation,
                 chatMessagesPath(tripId), message.toJson())
                 .error,
        QString());

    QCOMPARE(
        databaseRequest(firebase, QNetworkAccessManager::DeleteOperation, tripPath(tripId)).error,
        QString());

    const QJsonObject trips
        = databaseRequest(firebase, QNetworkAccessManager::GetOperation, publicTripsPath())
              .result.toObject();
    QVERIFY(!trips.contains(tripId));
    QCOMPARE(trips.value(otherTripId), QJsonValue(otherTrip.toJson()));
    const QJsonValue bookings
        = databaseRequest(firebase, QNetworkAccessManager::GetOperation, bookingsPath()).result;
    // The request is still listed under the deleted trip's id.
    QCOMPARE(BookingRequest::requesters(bookings, tripId), QStringList {uid});
    const Outcome status = databaseRequest(
        firebase, QNetworkAccessManager::GetOperation, bookingApprovalStatusPath(tripId, uid));
    QVERIFY(BookingApproval::isAccepted(status.result));
    const QJsonObject messages
        = databaseRequest(firebase, QNetworkAccessManager::GetOperation, chatMessagesPath(tripId))
              .result.toObject();
    // Exactly one message stays, found under its generated key.
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.begin().value(), QJsonValue(message.toJson()));
}

YORN_TEST_MAIN(ServerDataTest)

#include "tst_serverdata.moc"
