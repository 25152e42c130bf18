/*
 * Checks the database and storage access rules served by the workspace's local server from several
 * angles. initTestCase builds one fixture: four accounts, two servers with their administrators,
 * trips, a booking, a chat message and the leftovers of trips that were deleted or never created.
 * It saves the whole state as baseline, which init restores before every test function and every
 * data row, so writes by one row never leak into the next. The data-driven groups send raw HTTP
 * requests with per-caller tokens and compare status, body and the state left behind. Other groups
 * parse small rule texts directly and call canRead or canWrite to pin down how expressions and
 * validation behave. The last group expects the server to refuse to start with rules it cannot
 * evaluate, and withAccounts turns placeholders in paths and bodies into the fixture's real ids.
 */
#include "adminworkspace.h"
#include "bodylimits.h"
#include "coverpictures.h"
#include "databaserules.h"
#include "functionsservice.h"
#include "jsonfetch.h"
#include "outcome.h"
#include "serverdata.h"
#include "storageservice.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// The accounts of the attacks. The administrator runs viaggi-parma and the other
// administrator montagna-trento; the traveller belongs to viaggi-parma and has asked to join
// its trip; the other traveller belongs to no server.
enum Caller { Administrator, OtherAdministrator, Traveller, OtherTraveller, SignedOut };

// Indexed by the Caller enum, so the order of the names must follow the order of the enum; callers
// pass a Caller value from Administrator to SignedOut.
const char *callerName(int caller)
{
    static const char *const names[]
        = {"administrator", "other administrator", "traveller", "other traveller", "signed out"};
    return names[caller];
}

const QString otherServer = QStringLiteral("montagna-trento");
const QString trip = QStringLiteral("lisbona_20260601");
const QString otherTrip = QStringLiteral("dolomiti_20260720");
// Key of the single chat message seeded both in the live trip's chat and in the chat of a deleted
// trip.
const QString message = QStringLiteral("-NmessageOfTraveller");
// Deleted trips, each with what its deletion left: the traveller's request, an approval, a chat.
const QString bookedTrip = QStringLiteral("porto_20250301");
// These trip ids are never created as trips; only the records that point at them are stored, so
// the rules see each of them as a trip that is gone.
const QString approvedTrip = QStringLiteral("siviglia_20250410");
const QString chattedTrip = QStringLiteral("malaga_20250515");

// Wraps the text in brackets and takes element 0, so bare scalars such as 1, true, null or a
// quoted text parse as well; malformed text gives an empty array, whose at(0) is an undefined
// value.
QJsonValue json(const QString &text)
{
    return QJsonDocument::fromJson("[" + text.toUtf8() + "]").array().at(0);
}

} // namespace

class RulesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void newOrganiserWorksUnderTheRules();
    void databaseGrantsEachWriteToItsAccount_data();
    void databaseGrantsEachWriteToItsAccount();
    void storageTakesOnlyNewOwnCovers_data();
    void storageTakesOnlyNewOwnCovers();
    void expressionsHaveTheHostedMeaning_data();
    void expressionsHaveTheHostedMeaning();
    void validationHasTheHostedMeaning_data();
    void validationHasTheHostedMeaning();
    void badPathsAreRefusals_data();
    void badPathsAreRefusals();
    void refusesRulesItCannotServe_data();
    void refusesRulesItCannotServe();

private:
    // A signed-out caller has no uid, so an empty text is used, and no token is asked for in that
    // case.
    QString uidOf(int caller) const { return caller == SignedOut ? QString() : uids.at(caller); }
    QString tokenOf(int caller);
    QString withAccounts(QString text, int caller) const;

    AdminWorkspace workspace;
    // Filled in Caller order, with the administrator first and then the three created accounts;
    // SignedOut has no entry, which is why tokenOf and withAccounts read e-mails with value() and
    // get an empty text for it.
    QStringList uids; // by Caller
    QStringList emails; // by Caller
    // The whole database state after initTestCase, which init writes back before each test.
    QJsonValue baseline;
};

void RulesTest::initTestCase()
{
    QVERIFY(workspace.start());
    // The administrator is the workspace's own account, appended first so that it sits at index
    // Administrator.
    uids.append(workspace.adminUid());
    emails.append(AdminWorkspace::email);
    // The loop order of the addresses puts the new accounts at OtherAdministrator, Traveller and
    // OtherTraveller.
    for (const char *email : {"anna@montagna.test", "marco@viaggi.test", "paolo@altrove.test"}) {
        emails.append(QString::fromLatin1(email));
        // Each created account must yield a uid, because an empty one would leave the placeholders
        // of later rows blank.
        uids.append(workspace.createAccount(emails.last(), QStringLiteral("segreto-1")));
        QVERIFY(!uids.last().isEmpty());
    }
    // Ties the other administrator to its server in three places: the serverName in its profile,
    // the adminUid of the server record, and the entry among the public servers.
    workspace.store(
        QStringLiteral("users/%1/serverName").arg(uids.at(OtherAdministrator)), otherServer);
    workspace.store(
        QStringLiteral("serversData/%1/adminUid").arg(otherServer), uids.at(OtherAdministrator));
    workspace.store(QStringLiteral("publicServers/%1").arg(otherServer), true);
    for (int caller : {Traveller, OtherTraveller}) {
        workspace.store(QStringLiteral("users/%1").arg(uids.at(caller)),
            QJsonObject {{QStringLiteral("displayName"), QString::fromLatin1(callerName(caller))},
                {QStringLiteral("email"), QStringLiteral("%1@x.test").arg(caller)}});
    }
    // Only the traveller is made a member of the administrator's server; the other traveller stays
    // in no server at all.
    workspace.standInServer().functionsService().addServerMember(
        AdminWorkspace::server, uids.at(Traveller), QJsonObject());
    workspace.addTrip(trip, AdminWorkspace::server);
    workspace.addTrip(otherTrip, otherServer);
    // The traveller's booking request for the live trip, which the approval, inbox and profile
    // rows depend on.
    workspace.store(QStringLiteral("bookings/%1/%2").arg(trip, uids.at(Traveller)), true);
    workspace.store(QStringLiteral("tripChats/%1/messages/%2").arg(trip, message),
        QJsonObject {{QStringLiteral("sender"), QStringLiteral("marco@viaggi.test")},
            {QStringLiteral("senderUid"), uids.at(Traveller)},
            {QStringLiteral("text"), QStringLiteral("Ciao")}});
    // Each of these ids gets one kind of leftover: a booking, an accepted approval or a chat
    // message; later rows then try to create trips under these ids again.
    workspace.store(QStringLiteral("bookings/%1/%2").arg(bookedTrip, uids.at(Traveller)), true);
    workspace.store(
        QStringLiteral("bookingApprovals/%1/%2/status").arg(approvedTrip, uids.at(Traveller)),
        QStringLiteral("accepted"));
    workspace.store(QStringLiteral("tripChats/%1/messages/%2").arg(chattedTrip, message),
        QJsonObject {{QStringLiteral("sender"), QStringLiteral("marco@viaggi.test")},
            {QStringLiteral("senderUid"), uids.at(Traveller)},
            {QStringLiteral("text"), QStringLiteral("Ciao")}});
    // Taken after all seeding, so init brings back every database record written above.
    baseline = workspace.standInServer().state().value({});
}

void RulesTest::init()
{
    // QTest calls init before each test function and before each data row, so a write granted to
    // one row cannot change the outcome of the next.
    workspace.standInServer().state().setValue({}, baseline);
}

QString RulesTest::tokenOf(int caller)
{
    // Issues a token naming the caller's uid and e-mail, so rules that read auth.uid or
    // auth.token.email see the account that the row names.
    return workspace.standInServer().tokens().issue(uidOf(caller), emails.value(caller));
}

QString RulesTest::withAccounts(QString text, int caller) const
{
    // The caller's uid and e-mail depend on the row, while the other placeholders are fixed
    // fixture values; for SignedOut, <caller> and <email> become empty texts.
    text.replace(QStringLiteral("<caller>"), uidOf(caller));
    text.replace(QStringLiteral("<email>"), emails.value(caller));
    text.replace(QStringLiteral("<adminEmail>"), emails.at(Administrator));
    text.replace(QStringLiteral("<admin>"), uids.at(Administrator));
    text.replace(QStringLiteral("<otherAdmin>"), uids.at(OtherAdministrator));
    text.replace(QStringLiteral("<traveller>"), uids.at(Traveller));
    text.replace(QStringLiteral("<otherTraveller>"), uids.at(OtherTraveller));
    text.replace(QStringLiteral("<trip>"), trip);
    text.replace(QStringLiteral("<otherTrip>"), otherTrip);
    text.replace(QStringLiteral("<message>"), message);
    text.replace(QStringLiteral("<bookedTrip>"), bookedTrip);
    text.replace(QStringLiteral("<approvedTrip>"), approvedTrip);
    text.replace(QStringLiteral("<chattedTrip>"), chattedTrip);
    return text;
}

// Walks the requests a newly registered organiser and traveller make, from registration to
// deleting a trip, under the served rules; every step must succeed, so any rule that blocks this
// path fails here.
void RulesTest::newOrganiserWorksUnderTheRules()
{
    using namespace ServerData;
    using Operation = QNetworkAccessManager::Operation;
    // A freshly registered organiser and a traveller, with the requests the pages make.
    Firebase organiser;
    // Registering fills organiser.localId, which is used below as the organiser's uid.
    QCOMPARE(finishAccountOperation(organiser, RegisterAccount, QStringLiteral("lucia@nuova.test"),
                 QStringLiteral("segreto-2"))
                 .error,
        QString());
    const QString uid = organiser.localId;
    const QString server = QStringLiteral("giro-nuovo");
    // The organiser may write its own displayName and serverName before any server exists.
    QCOMPARE(databaseRequest(organiser, Operation::PutOperation, displayNamePath(uid),
                 QStringLiteral("Lucia Nuova"))
                 .error,
        QString());
    QCOMPARE(
        databaseRequest(organiser, Operation::PutOperation, userServerNamePath(uid), server).error,
        QString());
    // The backend creates the server once the organiser's code is verified.
    workspace.store(serverAdminPath(server), uid);
    workspace.store(publicServerPath(server), true);
    // Reading both records back through the rules confirms the organiser now sees itself as the
    // server's administrator.
    QCOMPARE(databaseRequest(organiser, Operation::GetOperation, userServerNamePath(uid)).result,
        QJsonValue(server));
    QCOMPARE(databaseRequest(organiser, Operation::GetOperation, serverAdminPath(server)).result,
        QJsonValue(uid));

    QTemporaryDir folder;
    Outcome cover;
    // A 64 by 48 PNG is written to a temporary folder and uploaded; the download URL returned in
    // cover.result becomes the trip's imageUrl.
    organiser.uploadTripImage(CoverPictures::write(folder, QStringLiteral("cover.png"),
                                  CoverPictures::encoded(QSize(64, 48), "png")),
        recordInto(cover));
    QVERIFY(waitFor(cover));
    QCOMPARE(cover.error, QString());
    const QString tripId = QStringLiteral("napoli_1");
    // Departure is 30 days ahead and the return 3 days after it, both as dd-MM-yyyy texts, with a
    // price of 300.
    const QDate departure = QDate::currentDate().addDays(30);
    const Trip newTrip {tripId, QStringLiteral("Napoli"),
        departure.toString(QStringLiteral("dd-MM-yyyy")),
        departure.addDays(3).toString(QStringLiteral("dd-MM-yyyy")), 300, cover.result.toString(),
        server};
    QCOMPARE(databaseRequest(organiser, Operation::PutOperation, tripPath(tripId), newTrip.toJson())
                 .error,
        QString());
    // Reading every public trip must also work for the new organiser.
    QCOMPARE(
        databaseRequest(organiser, Operation::GetOperation, publicTripsPath()).error, QString());

    Firebase traveller;
    QCOMPARE(finishAccountOperation(traveller, RegisterAccount, QStringLiteral("ugo@nuova.test"),
                 QStringLiteral("segreto-3"))
                 .error,
        QString());
    const QString travellerUid = traveller.localId;
    // The traveller belongs to no server and may still ask to join the new trip, by writing true
    // under the trip id and its own uid.
    QCOMPARE(databaseRequest(traveller, Operation::PutOperation,
                 bookingsPath() + QLatin1Char('/') + tripId + QLatin1Char('/') + travellerUid, true)
                 .error,
        QString());

    // Reading all bookings and the traveller's approval status must both succeed for the
    // organiser.
    QCOMPARE(databaseRequest(organiser, Operation::GetOperation, bookingsPath()).error, QString());
    QCOMPARE(databaseRequest(organiser, Operation::GetOperation,
                 bookingApprovalStatusPath(tripId, travellerUid))
                 .error,
        QString());
    // Used both as the approval's time and as the timestamp of the chat messages.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QCOMPARE(databaseRequest(organiser, Operation::PutOperation,
                 bookingApprovalPath(tripId, travellerUid), BookingApproval {uid, now}.toJson())
                 .error,
        QString());
    // The notice is keyed by the traveller and the trip, and names the organiser as its sender.
    QCOMPARE(
        databaseRequest(organiser, Operation::PutOperation,
            bookingAcceptedNoticePath(travellerUid, tripId),
            InboxNotification::bookingAccepted(uid, travellerUid, tripId, QStringLiteral("Napoli"))
                .toJson())
            .error,
        QString());
    // The traveller reads back the status that the organiser's approval wrote.
    QCOMPARE(databaseRequest(traveller, Operation::GetOperation,
                 bookingApprovalStatusPath(tripId, travellerUid))
                 .result,
        QJsonValue(QStringLiteral("accepted")));

    // Each side posts one message in its own name and address; since init restored the baseline
    // and the trip is new, the read that follows must find exactly 2 entries.
    for (Firebase *sender : {&organiser, &traveller}) {
        QCOMPARE(
            databaseRequest(*sender, Operation::PostOperation, chatMessagesPath(tripId),
                ChatMessage {sender->email, sender->localId, QStringLiteral("Ciao"), now}.toJson())
                .error,
            QString());
    }
    QCOMPARE(databaseRequest(organiser, Operation::GetOperation, chatMessagesPath(tripId))
                 .result.toObject()
                 .size(),
        2);
    // Deleting a trip of its own server is the organiser's last step.
    QCOMPARE(
        databaseRequest(organiser, Operation::DeleteOperation, tripPath(tripId)).error, QString());
}

// Each request lists the accounts that must be granted and those that must be refused; the helper
// turns this into one row per account, named like "trip deleted, by the traveller".
void RulesTest::databaseGrantsEachWriteToItsAccount_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("body"); // JSON
    QTest::addColumn<int>("caller");
    QTest::addColumn<bool>("allowed");

    // Each request, by the accounts that may make it and by those that may not.
    const auto request
        = [](const char *name, const QByteArray &method, const QString &path, const QString &body,
              const QList<int> &right, const QList<int> &wrong) {
              for (int caller : right) {
                  QTest::addRow("%s, by the %s", name, callerName(caller))
                      << method << path << body << caller << true;
              }
              for (int caller : wrong) {
                  QTest::addRow("%s, by the %s", name, callerName(caller))
                      << method << path << body << caller << false;
              }
          };
    const QByteArray get("GET"), put("PUT"), post("POST"), remove("DELETE");
    // The records as the console writes them.
    const QString tripRecord = QStringLiteral(
        R"({"id":"<trip>","destination":"Lisbona","startDate":"01-06-2026","endDate":"07-06-2026",
            "pricePP":480,"imageUrl":"https://x.test/cover.jpg","serverName":"viaggi-parma"})");
    // The same record moved to the other server: only serverName holds viaggi-parma, so the
    // replace changes that member alone.
    const QString otherServerTrip = QString(tripRecord).replace("viaggi-parma", otherServer);
    // The placeholders are filled per row by withAccounts, so senderUid is always the calling
    // account unless a row swaps it first.
    const QString notice = QStringLiteral(
        R"({"type":"booking_accepted","senderUid":"<caller>","recipientUid":"<traveller>",
            "tripId":"<trip>","title":"Prenotazione accettata","message":"Accettata."})");
    const QString chatMessage = QStringLiteral(
        R"({"sender":"<email>","senderUid":"<caller>","text":"Ciao","timestamp":1765000000000})");
    // The record with members set to JSON values; an empty value leaves the member out.
    const auto with = [](const QString &record, const QStringList &members, const QString &value) {
        QJsonObject object = json(record).toObject();
        for (const QString &member : members) {
            if (value.isEmpty())
                object.remove(member);
            else
                object.insert(member, json(value));
        }
        // The record goes back to compact JSON text, the form the body column holds.
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    // text(n) is a JSON string literal of n x's, so the stored text has n characters and the
    // quotes are not counted.
    const auto text = [](int length) {
        return QLatin1Char('"') + QString(length, QLatin1Char('x')) + QLatin1Char('"');
    };

    // This request yields one granted row for the administrator and three refused rows.
    request("trip price changed", put, "publicTrips/<trip>/pricePP", "1", {Administrator},
        {Traveller, OtherAdministrator, SignedOut});
    request("trip created for the server", put, "publicTrips/nuovo", tripRecord, {Administrator},
        {Traveller, OtherAdministrator, SignedOut});
    // Each administrator may create trips only for its own server: the other server's record is
    // granted to the other administrator and refused to the administrator.
    request("trip created for another server", put, "publicTrips/nuovo", otherServerTrip,
        {OtherAdministrator}, {Administrator});
    // An empty granted list means no caller may make the request: an existing trip cannot change
    // server, and a trip of another server cannot be overwritten.
    request("trip moved to another server", put, "publicTrips/<trip>", otherServerTrip, {},
        {Administrator, OtherAdministrator});
    request("trip of another server replaced", put, "publicTrips/<otherTrip>", tripRecord, {},
        {Administrator});
    request("trip deleted", remove, "publicTrips/<trip>", "null", {Administrator},
        {Traveller, OtherAdministrator, SignedOut});
    request("every trip read", get, "publicTrips", "null", {Traveller, Administrator}, {SignedOut});
    // Replacing the whole trip collection is refused, even to an administrator.
    request("every trip replaced", put, "publicTrips", "{}", {}, {Administrator});
    // The ids left behind by deleted trips cannot be taken again for another server, so their
    // booking, approval or chat is never attached to a new trip.
    request("deleted trip with booking requests created anew", put, "publicTrips/<bookedTrip>",
        otherServerTrip, {}, {OtherAdministrator});
    request("deleted trip with approvals created anew", put, "publicTrips/<approvedTrip>",
        otherServerTrip, {}, {OtherAdministrator});
    request("deleted trip with a chat created anew", put, "publicTrips/<chattedTrip>",
        otherServerTrip, {}, {OtherAdministrator});
    const QStringList tripTexts {"id", "destination", "startDate", "endDate", "imageUrl"};
    // Every text member may hold 1,000 characters at once, while 1,001 characters in any single
    // one is refused, whether inside the record or written alone at its path.
    request("trip with texts of 1,000 characters", put, "publicTrips/nuovo",
        with(tripRecord, tripTexts, text(1000)), {Administrator}, {});
    for (const QString &member : tripTexts) {
        request(
            QStringLiteral("trip whose %1 has 1,001 characters").arg(member).toUtf8().constData(),
            put, "publicTrips/nuovo", with(tripRecord, {member}, text(1001)), {}, {Administrator});
    }
    request("trip destination of 1,001 characters written alone", put,
        "publicTrips/<trip>/destination", text(1001), {}, {Administrator});
    // Type checks: the dates and imageUrl must be texts, and pricePP must be a number that is
    // present.
    request("trip with a date that is no text", put, "publicTrips/nuovo",
        with(tripRecord, {"startDate"}, "20260601"), {}, {Administrator});
    request("trip with an object for its address", put, "publicTrips/nuovo",
        with(tripRecord, {"imageUrl"}, R"({"x":"y"})"), {}, {Administrator});
    request("trip with a price that is no number", put, "publicTrips/nuovo",
        with(tripRecord, {"pricePP"}, "\"480\""), {}, {Administrator});
    request("trip without its price", put, "publicTrips/nuovo",
        with(tripRecord, {"pricePP"}, QString()), {}, {Administrator});
    // A member the record does not define is refused inside the record, alone at its own path, and
    // nested below that path.
    request("trip with a member beyond its own", put, "publicTrips/nuovo",
        with(tripRecord, {"x"}, "\"x\""), {}, {Administrator});
    request("trip member beyond its own written alone", put, "publicTrips/<trip>/x", "\"x\"", {},
        {Administrator});
    request("trip member beyond its own written below it", put, "publicTrips/<trip>/x/y", "\"x\"",
        {}, {Administrator});

    // The booking is for otherTrip, which belongs to the other server, so a traveller may ask to
    // join trips of servers it is not a member of; only the account whose uid is the key may write
    // it.
    request("booking request", put, "bookings/<otherTrip>/<traveller>", "true", {Traveller},
        {Administrator, OtherAdministrator, OtherTraveller, SignedOut});
    // A booking must name an existing trip and be exactly the boolean true: an object or the text
    // "true" is refused.
    request("booking request for no trip", put, "bookings/nessuno/<traveller>", "true", {},
        {Traveller});
    request("booking request that is an object", put, "bookings/<otherTrip>/<traveller>",
        R"({"note":"x"})", {}, {Traveller});
    request("booking request that is a text", put, "bookings/<otherTrip>/<traveller>", "\"true\"",
        {}, {Traveller});
    request("booking withdrawn", remove, "bookings/<trip>/<traveller>", "null", {Traveller},
        {Administrator, OtherAdministrator, OtherTraveller, SignedOut});
    // Withdrawing a booking stays possible after its trip is gone; the other administrator is not
    // checked for this request.
    request("booking withdrawn after its trip was deleted", remove,
        "bookings/<bookedTrip>/<traveller>", "null", {Traveller},
        {Administrator, OtherTraveller, SignedOut});
    request("booking request read", get, "bookings/<trip>/<traveller>", "null", {Traveller},
        {OtherTraveller, SignedOut});
    // Both administrators may read the whole bookings tree, while no traveller may.
    request("every booking request read", get, "bookings", "null",
        {Administrator, OtherAdministrator}, {Traveller, OtherTraveller, SignedOut});

    // adminUid is filled with <caller>, so each row claims the caller's own uid; only the
    // administrator of the trip's server is granted.
    request("booking accepted", put, "bookingApprovals/<trip>/<traveller>",
        R"({"status":"accepted","adminUid":"<caller>","updatedAt":1})", {Administrator},
        {Traveller, OtherAdministrator, OtherTraveller, SignedOut});
    // The status can be read by the trip's administrator and by the traveller concerned, but by no
    // one else.
    request("approval state read", get, "bookingApprovals/<trip>/<traveller>/status", "null",
        {Administrator, Traveller}, {OtherAdministrator, OtherTraveller, SignedOut});
    // Reading all approvals at once is refused to everyone.
    request("every approval read", get, "bookingApprovals", "null", {}, {Administrator, Traveller});

    // The key is booking_accepted_ followed by the trip id; the notice's senderUid is the caller's
    // own uid.
    request("inbox notice", put, "users/<traveller>/mail/booking_accepted_<trip>", notice,
        {Administrator}, {Traveller, OtherAdministrator, OtherTraveller, SignedOut});
    // Others may not send a notice in the administrator's name, and the administrator may not use
    // another account's uid.
    request("inbox notice in the administrator's name", put,
        "users/<traveller>/mail/booking_accepted_<trip>",
        QString(notice).replace("<caller>", "<admin>"), {Administrator},
        {Traveller, OtherAdministrator});
    request("inbox notice in another account's name", put,
        "users/<traveller>/mail/booking_accepted_<trip>",
        QString(notice).replace("<caller>", "<otherAdmin>"), {}, {Administrator});
    // The key must match the notice's tripId, so the same notice under otherTrip's key is refused.
    request("inbox notice under another trip's key", put,
        "users/<traveller>/mail/booking_accepted_<otherTrip>", notice, {}, {Administrator});
    // A notice needs a booking by its recipient for its trip: one to the other traveller, who
    // never booked, or one for otherTrip, which the traveller never booked, is refused.
    request("inbox notice to an account that never asked to join", put,
        "users/<otherTraveller>/mail/booking_accepted_<trip>",
        with(notice, {"recipientUid"}, "\"<otherTraveller>\""), {}, {Administrator});
    request("inbox notice for a trip the account never asked to join", put,
        "users/<traveller>/mail/booking_accepted_<otherTrip>",
        with(notice, {"tripId"}, "\"<otherTrip>\""), {}, {OtherAdministrator});
    // Bounds are 1,000 characters for type, recipientUid and title and 2,000 for message; one
    // character more in any of them is refused.
    const QStringList noticeTexts {"type", "recipientUid", "title"};
    request("inbox notice with texts at their bounds", put,
        "users/<traveller>/mail/booking_accepted_<trip>",
        with(with(notice, noticeTexts, text(1000)), {"message"}, text(2000)), {Administrator}, {});
    for (const QString &member : noticeTexts) {
        request(QStringLiteral("inbox notice whose %1 has 1,001 characters")
                    .arg(member)
                    .toUtf8()
                    .constData(),
            put, "users/<traveller>/mail/booking_accepted_<trip>",
            with(notice, {member}, text(1001)), {}, {Administrator});
    }
    request("inbox notice with a message of 2,001 characters", put,
        "users/<traveller>/mail/booking_accepted_<trip>", with(notice, {"message"}, text(2001)), {},
        {Administrator});
    // The title must be a text, and no member beyond the notice's own is accepted.
    request("inbox notice with a title that is no text", put,
        "users/<traveller>/mail/booking_accepted_<trip>", with(notice, {"title"}, "1"), {},
        {Administrator});
    request("inbox notice with a member beyond its own", put,
        "users/<traveller>/mail/booking_accepted_<trip>", with(notice, {"x"}, "\"x\""), {},
        {Administrator});
    // Replacing a whole inbox is refused to the administrator and to its owner alike.
    request("inbox replaced whole", put, "users/<traveller>/mail", "{}", {},
        {Administrator, Traveller});

    // Any signed-in account may post to the trip's chat in its own name, even the other traveller,
    // who belongs to no server and made no booking.
    request("chat message", post, "tripChats/<trip>/messages", chatMessage,
        {Administrator, Traveller, OtherTraveller}, {SignedOut});
    request("chat message in the administrator's name", post, "tripChats/<trip>/messages",
        QString(chatMessage).replace("<caller>", "<admin>"), {Administrator},
        {Traveller, OtherAdministrator});
    // Both sender and senderUid must be the caller's own, so putting the administrator's address
    // or uid in either is refused to others.
    request("chat message under the administrator's address", post, "tripChats/<trip>/messages",
        QString(chatMessage).replace("<email>", "<adminEmail>"), {Administrator},
        {Traveller, OtherAdministrator});
    // Posting needs a live trip: a chat for no trip is refused, and so is the chat of a deleted
    // trip, even though it still holds a message.
    request("chat message for no trip", post, "tripChats/nessuno/messages", chatMessage, {},
        {Traveller, Administrator});
    request("chat message for a deleted trip", post, "tripChats/<chattedTrip>/messages",
        chatMessage, {}, {Traveller});
    // The text limit is 10,000 characters; the text must be a text, the timestamp must be a number
    // that is present, and no fifth member is accepted.
    request("chat message of 10,000 characters", post, "tripChats/<trip>/messages",
        with(chatMessage, {"text"}, text(10000)), {Traveller}, {});
    request("chat message of 10,001 characters", post, "tripChats/<trip>/messages",
        with(chatMessage, {"text"}, text(10001)), {}, {Traveller});
    request("chat message with a number for its text", post, "tripChats/<trip>/messages",
        with(chatMessage, {"text"}, "1"), {}, {Traveller});
    request("chat message with a text for its time", post, "tripChats/<trip>/messages",
        with(chatMessage, {"timestamp"}, "\"1765000000000\""), {}, {Traveller});
    request("chat message without its time", post, "tripChats/<trip>/messages",
        with(chatMessage, {"timestamp"}, QString()), {}, {Traveller});
    request("chat message with a member beyond its four", post, "tripChats/<trip>/messages",
        with(chatMessage, {"x"}, "\"x\""), {}, {Traveller});
    // Messages are written once: rewriting, replacing or deleting one, or replacing the whole
    // chat, is refused even to its sender and to the administrator.
    request("chat message rewritten", put, "tripChats/<trip>/messages/<message>/text", "\"x\"", {},
        {Traveller, Administrator});
    request("chat message replaced", put, "tripChats/<trip>/messages/<message>", chatMessage, {},
        {Traveller, Administrator});
    request("chat message deleted", remove, "tripChats/<trip>/messages/<message>", "null", {},
        {Traveller, Administrator});
    request("whole chat replaced", put, "tripChats/<trip>/messages", "{}", {},
        {Traveller, Administrator});
    request("chat read", get, "tripChats/<trip>/messages", "null", {Administrator, Traveller},
        {SignedOut});

    // A profile is readable by its owner and by the administrator of a server it belongs to; the
    // other administrator's server has no such member.
    request("member's profile read", get, "users/<traveller>", "null", {Traveller, Administrator},
        {OtherAdministrator, OtherTraveller, SignedOut});
    request("administrator's profile read", get, "users/<admin>", "null", {Administrator},
        {Traveller, OtherAdministrator, SignedOut});
    request("profile of an account of no server read", get, "users/<otherTraveller>", "null",
        {OtherTraveller}, {Administrator, OtherAdministrator});
    // Sign-in reads the account's serverName; the administrator may read its own, while the
    // traveller and a signed-out caller may not.
    request("server name read at sign-in", get, "users/<admin>/serverName", "null", {Administrator},
        {Traveller, SignedOut});
    request("every profile read", get, "users", "null", {}, {Administrator, Traveller});
    request("profile name written", put, "users/<traveller>/displayName", "\"Marco\"", {Traveller},
        {Administrator, OtherTraveller, SignedOut});
    // An account writes its own serverName at registration, while it still belongs to no server.
    request("server name written at registration", put, "users/<otherTraveller>/serverName",
        "\"nuovo-server\"", {OtherTraveller}, {Administrator, SignedOut});

    // A single server record and a single public entry can be read even when signed out.
    request("server record read at registration", get, "serversData/viaggi-parma", "null",
        {SignedOut, Traveller}, {});
    request("public server entry read at registration", get, "publicServers/nuovo-server", "null",
        {SignedOut}, {});
    // Listing server records, writing them, reading codes, and reading or writing memberships are
    // refused to every caller checked.
    request("every server record read", get, "serversData", "null", {}, {Administrator});
    request("server record written", put, "serversData/viaggi-parma", R"({"adminUid":"<caller>"})",
        {}, {Administrator, Traveller, OtherAdministrator});
    request("public server entry written", put, "publicServers/nuovo-server", "true", {},
        {Administrator, Traveller});
    request("server codes read", get, "serverCodes", "null", {}, {Administrator, SignedOut});
    request("membership written", put, "serverMembers/viaggi-parma/<caller>", "true", {},
        {Administrator, OtherTraveller});
    request("membership read", get, "serverMembers/viaggi-parma", "null", {},
        {Administrator, Traveller});
    request("administrator named", put, "serversData/viaggi-parma/adminUid", "\"<caller>\"", {},
        {Administrator, Traveller});
    // The root, read or written, and any node that no rule names are refused.
    request("root read", get, "", "null", {}, {Administrator});
    request("root written", put, "", "{}", {}, {Administrator});
    request("node that no rule names", put, "other/x", "true", {}, {Administrator});
}

// Builds the REST path from the row, adds the caller's token as ?auth= for signed-in callers, and
// sends the raw request to the test port with a body only for PUT and POST.
void RulesTest::databaseGrantsEachWriteToItsAccount()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, body);
    QFETCH(int, caller);
    QFETCH(bool, allowed);

    // For example, publicTrips/<trip>/pricePP becomes /publicTrips/ followed by the trip id and
    // /pricePP.json.
    QString target = QLatin1Char('/') + withAccounts(path, caller) + QStringLiteral(".json");
    if (caller != SignedOut)
        target += QStringLiteral("?auth=") + tokenOf(caller);
    // The state is taken before the request, so a refusal can be shown to have changed nothing.
    const QJsonValue before = workspace.standInServer().state().value({});
    const RawAnswer answer = rawRequest(TestEnvironment::port(), method, target,
        method == "GET" || method == "DELETE" ? QByteArray() : withAccounts(body, caller).toUtf8());
    if (allowed) {
        QCOMPARE(answer.status, 200);
        // Only PUT answers are compared with the body, which must come back as the written value.
        if (method == "PUT")
            QCOMPARE(answer.body, json(withAccounts(body, caller)));
        return;
    }
    // A refusal must be a 401 with the fixed error object and must leave the whole state equal to
    // the snapshot.
    QCOMPARE(answer.status, 401);
    QCOMPARE(answer.body, QJsonValue(QJsonObject {{"error", "Permission denied"}}));
    QCOMPARE(workspace.standInServer().state().value({}), before);
}

// Each row is one upload into the storage bucket: the caller, the object name, its content type,
// its size and whether it must be accepted.
void RulesTest::storageTakesOnlyNewOwnCovers_data()
{
    QTest::addColumn<int>("caller");
    QTest::addColumn<QString>("name"); // <own>: tripImages/yorn_ and the caller's first 12
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("allowed");

    // The storage body limit, tried exactly and one byte over.
    const int largest = int(BodyLimits::storageUpload);
    QTest::newRow("own cover") << int(Traveller) << "<own>_1765000000000.jpg"
                               << QByteArray("image/jpeg") << 2048 << true;
    QTest::newRow("own cover of 10 MiB")
        << int(Administrator) << "<own>_1.jpg" << QByteArray("image/jpeg") << largest << true;
    QTest::newRow("one byte over 10 MiB")
        << int(Administrator) << "<own>_1.jpg" << QByteArray("image/jpeg") << largest + 1 << false;
    // A literal name is used because <own> would have no uid to build on for a signed-out caller.
    QTest::newRow("signed out") << int(SignedOut) << "tripImages/yorn_x_1.jpg"
                                << QByteArray("image/jpeg") << 2048 << false;
    QTest::newRow("another account's name") << int(Traveller) << "tripImages/yorn_<admin12>_1.jpg"
                                            << QByteArray("image/jpeg") << 2048 << false;
    QTest::newRow("outside tripImages") << int(Administrator) << "covers/yorn_<admin12>_1.jpg"
                                        << QByteArray("image/jpeg") << 2048 << false;
    // <own>_/other.jpg places the file in a folder below tripImages, which is refused.
    QTest::newRow("in a folder below tripImages")
        << int(Administrator) << "<own>_/other.jpg" << QByteArray("image/jpeg") << 2048 << false;
    QTest::newRow("no JPEG") << int(Administrator) << "<own>_1.jpg" << QByteArray("image/png")
                             << 2048 << false;
    // The administrator's cover, stored before each row, may be overwritten neither by the other
    // administrator nor by the administrator itself, so only new names are accepted.
    QTest::newRow("another server's cover replaced")
        << int(OtherAdministrator) << "tripImages/yorn_<admin12>_cover.jpg"
        << QByteArray("image/jpeg") << 2048 << false;
    QTest::newRow("own cover replaced")
        << int(Administrator) << "tripImages/yorn_<admin12>_cover.jpg" << QByteArray("image/jpeg")
        << 2048 << false;
}

// Stores a cover for the administrator, uploads the row's object with the caller's bearer token,
// checks the answer, then downloads the stored cover again.
void RulesTest::storageTakesOnlyNewOwnCovers()
{
    QFETCH(int, caller);
    QFETCH(QString, name);
    QFETCH(QByteArray, contentType);
    QFETCH(int, size);
    QFETCH(bool, allowed);

    // The same bucket is used for the direct store, the upload and the download.
    const QString bucket = QStringLiteral("yorn-test.appspot.com");
    StorageService &storage = workspace.standInServer().storageService();
    // The cover's name is built from the administrator's first 12 uid characters, so it lies in
    // the space the administrator's own uploads use.
    const QString existing
        = QStringLiteral("tripImages/yorn_%1_cover.jpg").arg(uids.at(Administrator).left(12));
    const QByteArray cover("the administrator's cover");
    // The download token kept here is what lets the cover be fetched again at the end.
    const QString token = storage.store(bucket, existing, cover, QStringLiteral("image/jpeg"))
                              .value(QStringLiteral("downloadTokens"))
                              .toString();
    // For a uid abcdefghijklmnop, <own> becomes tripImages/yorn_abcdefghijkl.
    name.replace(
        QStringLiteral("<own>"), QStringLiteral("tripImages/yorn_") + uidOf(caller).left(12));
    name.replace(QStringLiteral("<admin12>"), uids.at(Administrator).left(12));

    // The name is percent-encoded into the query, so any slash in it reaches the server as part of
    // the object name.
    const RawAnswer answer = rawRequest(TestEnvironment::port(), "POST",
        QStringLiteral("/v0/b/%1/o?name=%2")
            .arg(bucket, QString::fromLatin1(QUrl::toPercentEncoding(name))),
        QByteArray(size, 'j'),
        caller == SignedOut ? QByteArray() : "Bearer " + tokenOf(caller).toLatin1(), contentType);
    if (allowed) {
        QCOMPARE(answer.status, 200);
        QCOMPARE(answer.body.toObject().value(QStringLiteral("name")).toString(), name);
    } else if (size > BodyLimits::storageUpload) {
        // The stand-in's body limit answers before the rules are asked.
        QCOMPARE(answer.status, 413);
    } else {
        // Refusals that pass the body limit come from the rules, as a 403 with the fixed error
        // body.
        QCOMPARE(answer.status, 403);
        QCOMPARE(answer.body,
            json(QStringLiteral(R"({"error":{"code":403,"message":"Permission denied. Could not )"
                                R"(perform this operation"}})")));
    }
    // The cover that was there is there still, as it was.
    QNetworkAccessManager network;
    // The reply is held by unique_ptr, so it is deleted when the function returns, even when a
    // QCOMPARE fails first.
    std::unique_ptr<QNetworkReply> download(
        network.get(QNetworkRequest(QUrl(TestEnvironment::baseUrl()
            + QStringLiteral("/v0/b/%1/o/%2?alt=media&token=%3")
                  .arg(bucket, QString::fromLatin1(QUrl::toPercentEncoding(existing)), token)))));
    // The spy is attached right after get(); the reply can finish only once wait() runs the event
    // loop, for at most 10 seconds.
    QSignalSpy finished(download.get(), &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(download->readAll(), cover);
}

// Each row is a single .write expression with the caller's uid and the expected outcome, evaluated
// against the fixed tree described below.
void RulesTest::expressionsHaveTheHostedMeaning_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("account"); // empty: signed out
    QTest::addColumn<bool>("allowed");

    // At a/$key/b, written with {"owner": "u1", "n": 2, "sure": true} where {"owner": "u2"}
    // was, under root {"names": {"u1": "Ada"}, "number": 5, "empty": ""}. The token of u1
    // names ada@x.test, that of u2 no e-mail address.
    const QString u1 = QStringLiteral("u1");
    QTest::newRow("auth.uid, signed in") << "auth.uid === 'u1'" << u1 << true;
    // Signed out, a comparison on auth.uid refuses even where it would be true for a missing uid,
    // while auth == null is true.
    QTest::newRow("auth.uid, signed out") << "auth.uid !== 'u1'" << QString() << false;
    QTest::newRow("auth null, signed out") << "auth == null" << QString() << true;
    QTest::newRow("auth null, signed in") << "auth === null" << u1 << false;
    // $key is bound to the path segment k that the wildcard matched.
    QTest::newRow("wildcard") << "$key === 'k'" << u1 << true;
    QTest::newRow("data before the write") << "data.child('owner').val() === 'u2'" << u1 << true;
    QTest::newRow("new data") << "newData.child('owner').val() === auth.uid" << u1 << true;
    QTest::newRow("new data of another") << "newData.child('owner').val() === auth.uid"
                                         << "u2" << false;
    QTest::newRow("root with a path")
        << "root.child('names/' + auth.uid).val() === 'Ada'" << u1 << true;
    QTest::newRow("root, step by step")
        << "root.child('names').child(auth.uid).exists()" << u1 << true;
    QTest::newRow("nothing there") << "root.child('names/u9').exists()" << u1 << false;
    // A node with nothing stored gives null for val() and false for exists().
    QTest::newRow("nothing there is null") << "root.child('names/u9').val() === null" << u1 << true;
    QTest::newRow("has children") << "newData.hasChildren(['owner', 'n'])" << u1 << true;
    QTest::newRow("lacks a child") << "newData.hasChildren(['owner', 'z'])" << u1 << false;
    QTest::newRow("has any child") << "data.hasChildren()" << u1 << true;
    // val() returns the stored number 2, so 2 + 3 === 5 holds.
    QTest::newRow("numbers add") << "newData.child('n').val() + 3 === 5" << u1 << true;
    // Equality is strict: the number 2 never equals the text '2'.
    QTest::newRow("a number is no text") << "newData.child('n').val() === '2'" << u1 << false;
    QTest::newRow("not") << "!(auth.uid === 'u2')" << u1 << true;
    // Evaluation stops early: after false &&, auth.uid is never read, and true || grants even when
    // signed out.
    QTest::newRow("and stops at false") << "false && auth.uid === 'u1'" << QString() << false;
    QTest::newRow("or stops at true") << "true || auth.uid === 'u1'" << QString() << true;
    // Read as true || (false && false), which is true; grouping the other way would give false.
    QTest::newRow("and binds tighter than or") << "true || false && false" << u1 << true;
    // Only a boolean result grants, so a text used as a condition, or a rule whose value is a uid,
    // refuses.
    QTest::newRow("a text is no condition") << "'yes' || true" << u1 << false;
    // Adding a number or null to a text is an error rather than a joined text, and the negation in
    // front shows the error never turns into a grant.
    QTest::newRow("a text plus a number") << "'n' + 1 === 'n1'" << u1 << false;
    QTest::newRow("text plus null") << "!root.child('names/' + null).exists()" << u1 << false;
    QTest::newRow("a rule that is no condition") << "auth.uid" << u1 << false;
    // Both quote styles are read, as is a backslash escape of a quote.
    QTest::newRow("quotes and escapes") << R"("it's" === 'it\'s')" << u1 << true;
    QTest::newRow("e-mail address of the token")
        << "auth.token.email === 'ada@x.test'" << u1 << true;
    // The token of u2 carries no e-mail, so auth.token.email is null; signed out, auth.token.email
    // cannot be read at all, and the rule refuses.
    QTest::newRow("token without an e-mail address") << "auth.token.email === null"
                                                     << "u2" << true;
    QTest::newRow("e-mail address, signed out")
        << "auth.token.email === null" << QString() << false;
    QTest::newRow("types of values") << "newData.child('owner').isString() && "
                                        "newData.child('n').isNumber() && "
                                        "newData.child('sure').isBoolean()"
                                     << u1 << true;
    // Type checks give false, not an error, for other types and for children that are missing.
    QTest::newRow("types that do not match")
        << "!newData.child('n').isString() && !newData.child('owner').isNumber() && "
           "!newData.child('n').isBoolean() && !newData.isString() && "
           "!newData.child('z').isString()"
        << u1 << true;
    QTest::newRow("length of a text") << "newData.child('owner').val().length === 2" << u1 << true;
    // length exists only on texts; on a number or on null it is an error, which no negation can
    // turn into a grant.
    QTest::newRow("length of a number") << "!(newData.child('n').val().length > 0)" << u1 << false;
    QTest::newRow("length of nothing")
        << "!(root.child('names/u9').val().length > 0)" << u1 << false;
    QTest::newRow("numbers compared")
        << "newData.child('n').val() < 3 && newData.child('n').val() <= 2 && "
           "newData.child('n').val() > 1 && newData.child('n').val() >= 2"
        << u1 << true;
    QTest::newRow("comparisons that do not hold")
        << "!(2 < 2) && !(3 <= 2) && !(2 > 2) && !(2 >= 3)" << u1 << true;
    // Ordering comparisons need two numbers; with null or a text on one side they are errors.
    QTest::newRow("nothing compared") << "!(root.child('names/u9').val() > 3)" << u1 << false;
    QTest::newRow("a text compared with a number") << "!('u1' > 3)" << u1 << false;
    // Comparison binds before equality and addition before comparison, so 1 + 2 > 2 is 3 > 2.
    QTest::newRow("comparison binds tighter than equality") << "1 < 2 === true" << u1 << true;
    QTest::newRow("addition binds tighter than comparison") << "1 + 2 > 2" << u1 << true;
    // 255 leading true && terms plus the last comparison make the longest chain accepted;
    // refusesRulesItCannotServe checks that one more term is refused.
    QTest::newRow("chain as long as served")
        << QStringLiteral("true && ").repeated(255) + "auth.uid === 'u1'" << u1 << true;
}

// Places the expression as .write at a/$key/b, parses those rules, and asks whether the caller may
// write the fixed new value at a/k/b.
void RulesTest::expressionsHaveTheHostedMeaning()
{
    QFETCH(QString, expression);
    QFETCH(QString, account);
    QFETCH(bool, allowed);

    QJsonObject write {{QStringLiteral(".write"), expression}};
    const QJsonObject rules {{QStringLiteral("rules"),
        QJsonObject {{QStringLiteral("a"),
            QJsonObject {{QStringLiteral("$key"), QJsonObject {{QStringLiteral("b"), write}}}}}}}};
    QString error;
    const DatabaseRules parsed
        = DatabaseRules::parse(QJsonDocument(rules).toJson(), QStringLiteral("t.json"), error);
    QCOMPARE(error, QString());
    const QJsonValue tree = json(QStringLiteral(
        R"({"names": {"u1": "Ada"}, "number": 5, "empty": "", "a": {"k": {"b": {"owner": "u2"}}}})"));
    DatabaseRules::Account caller;
    if (!account.isEmpty())
        caller
            = {account, account == QStringLiteral("u1") ? QStringLiteral("ada@x.test") : QString()};
    QCOMPARE(parsed.canWrite({QStringLiteral("a"), QStringLiteral("k"), QStringLiteral("b")},
                 caller, tree, json(QStringLiteral(R"({"owner": "u1", "n": 2, "sure": true})"))),
        allowed);
}

// Each row gives the members of "rules", the path written, the JSON value and whether the write
// must be accepted once validation is taken into account.
void RulesTest::validationHasTheHostedMeaning_data()
{
    QTest::addColumn<QString>("rules"); // the members of "rules"
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("value"); // JSON; null deletes
    QTest::addColumn<bool>("allowed");

    // Written by u1 under {"a": {"k": {"owner": "u2", "n": 1}}}; each write is granted.
    const QString record = QStringLiteral(R"("a": {"$key": {".write": true, ".validate": "%1"}})");
    // record.arg places the expression as the .validate of a/$key beside .write true, so these
    // rows test validation alone.
    QTest::newRow("validation that holds") << record.arg("newData.child('n').isNumber()") << "a/k"
                                           << R"({"n": 2})" << true;
    QTest::newRow("validation refuses what the write grants")
        << record.arg("newData.child('n').isNumber()") << "a/k"
        << R"({"n": "2"})" << false;
    QTest::newRow("validation with the account, the old data and the wildcard")
        << record.arg("auth.uid === 'u1' && data.child('owner').val() === 'u2' && $key === 'k'")
        << "a/k"
        << R"({"n": 2})" << true;
    // An expression that fails to evaluate, here length on a number, refuses the write.
    QTest::newRow("validation that fails to be worked out")
        << record.arg("newData.child('n').val().length < 5") << "a/k"
        << R"({"n": 2})" << false;
    // .validate true without any .write grants nothing.
    QTest::newRow("validation grants nothing") << R"("a": {"$key": {".validate": true}})"
                                               << "a/k"
                                               << R"({"n": 2})" << false;
    // Writing a/k/n validates the merged record at a/k: the stored owner plus the new n pass
    // hasChildren, while at a/j no owner exists and deleting owner removes it, so both fail.
    QTest::newRow("validation of the record, a member written")
        << record.arg("newData.hasChildren(['owner', 'n'])") << "a/k/n"
        << "2" << true;
    QTest::newRow("validation of the record, a member written to a new one")
        << record.arg("newData.hasChildren(['owner', 'n'])") << "a/j/n"
        << "2" << false;
    QTest::newRow("validation of the record, a member deleted")
        << record.arg("newData.hasChildren(['owner', 'n'])") << "a/k/owner"
        << "null" << false;
    // Writing null deletes the node and skips validation, even when the validation rule is false.
    QTest::newRow("a deletion is not validated") << record.arg("false") << "a/k"
                                                 << "null" << true;
    // With .write at the root, writing a validates each child of a under its own key, so the extra
    // child j fails.
    QTest::newRow("validation below the write, with its wildcard")
        << R"(".write": true, "a": {"$key": {".validate": "$key === 'k'"}})"
        << "a"
        << R"({"k": {"n": 2}})" << true;
    QTest::newRow("validation below the write that does not hold")
        << R"(".write": true, "a": {"$key": {".validate": "$key === 'k'"}})"
        << "a"
        << R"({"k": {"n": 2}, "j": {"n": 2}})" << false;
    // A validation rule is checked only at its own level: at a/k the new data has n, and the rule
    // is not applied again to n itself, which has no children.
    QTest::newRow("validation does not cascade down")
        << record.arg("newData.hasChildren(['n'])") << "a/k"
        << R"({"n": 2})" << true;
    // .validate true at a does not excuse the false rule at a/$key/n, because every level being
    // written checks its own rule.
    QTest::newRow("validation that holds does not cascade either")
        << R"(".write": true, "a": {".validate": true, "$key": {"n": {".validate": false}}})"
        << "a/k"
        << R"({"n": 2})" << false;
    // $other catches any child not named n or owner and refuses it.
    const QString members = QStringLiteral(
        R"x(".write": true, "a": {"$key": {"n": {".validate": "newData.isNumber()"},)x"
        R"x( "owner": {".validate": true}, "$other": {".validate": false}}})x");
    QTest::newRow("named members") << members << "a/k"
                                   << R"({"n": 2, "owner": "u1"})" << true;
    QTest::newRow("a named member checked") << members << "a/k"
                                            << R"({"n": "2", "owner": "u1"})" << false;
    QTest::newRow("a member beyond them") << members << "a/k"
                                          << R"({"n": 2, "x": 1})" << false;
    QTest::newRow("a member beyond them written alone") << members << "a/k/x"
                                                        << "1" << false;
    QTest::newRow("a member beyond them written below it") << members << "a/k/x/y"
                                                           << "1" << false;
    // Deleting a member with no name of its own passes, because deletions are not validated.
    QTest::newRow("a member beyond them deleted") << members << "a/k/x"
                                                  << "null" << true;
    // Writing a/k/owner checks owner and the levels above it, not its sibling n, whose rule is now
    // false.
    QTest::newRow("members stored beside the write are not validated")
        << QString(members).replace("newData.isNumber()", "false") << "a/k/owner"
        << R"("u1")" << true;
}

// Parses the rules, splits the path on '/', and asks whether u1 may write the value into the fixed
// tree.
void RulesTest::validationHasTheHostedMeaning()
{
    QFETCH(QString, rules);
    QFETCH(QString, path);
    QFETCH(QString, value);
    QFETCH(bool, allowed);

    QString error;
    const DatabaseRules parsed = DatabaseRules::parse(
        QStringLiteral(R"({"rules": {%1}})").arg(rules).toUtf8(), QStringLiteral("t.json"), error);
    QCOMPARE(error, QString());
    const QJsonValue tree = json(QStringLiteral(R"({"a": {"k": {"owner": "u2", "n": 1}}})"));
    QCOMPARE(parsed.canWrite(path.split(QLatin1Char('/')),
                 DatabaseRules::Account(QStringLiteral("u1")), tree, json(value)),
        allowed);
}

void RulesTest::badPathsAreRefusals_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QStringList>("keys"); // read at, below a/$key

    // Each would grant if a bad path were taken for a node where nothing is stored.
    const QStringList key {QStringLiteral("a"), QStringLiteral("k")};
    // Each child path here is bad: it is built from null, a number or an empty text, or it holds
    // an empty segment, a trailing slash or "..". The whole rule must refuse rather than read a
    // node where nothing is stored.
    QTest::newRow("path from a missing value")
        << "!root.child('names/' + root.child('missing').val()).exists()" << key;
    QTest::newRow("path from a number")
        << "!root.child(root.child('number').val()).exists()" << key;
    QTest::newRow("path from an empty text")
        << "!root.child(root.child('empty').val()).exists()" << key;
    QTest::newRow("empty path") << "!root.child('').exists()" << key;
    QTest::newRow("parent path") << "!root.child('names/..').exists()" << key;
    QTest::newRow("parent path alone") << "!root.child('..').exists()" << key;
    QTest::newRow("empty key in a path") << "!root.child('names//u1').exists()" << key;
    QTest::newRow("slash at the end") << "!root.child('names/').exists()" << key;
    // Keys holding a dot, a slash, a bracket, a control character, nothing or ".." are refused,
    // although $key !== 'x' would hold for each of them.
    QTest::newRow("wildcard with a dot") << "$key !== 'x'" << QStringList {"a", "x.y"};
    QTest::newRow("wildcard with a slash") << "$key !== 'x'" << QStringList {"a", "x/y"};
    QTest::newRow("wildcard with a bracket") << "$key !== 'x'" << QStringList {"a", "x[0]"};
    QTest::newRow("wildcard that is empty") << "$key !== 'x'" << QStringList {"a", ""};
    QTest::newRow("wildcard of two dots")
        << "!root.child('names/' + $key).exists()" << QStringList {"a", ".."};
    QTest::newRow("wildcard with a control character")
        << "$key !== 'x'" << QStringList {"a", QStringLiteral("x\ny")};
}

// The expression is set as both .read and .write at a/$key, and reading and writing at the row's
// keys must both refuse.
void RulesTest::badPathsAreRefusals()
{
    QFETCH(QString, expression);
    QFETCH(QStringList, keys);

    const QJsonObject rules {{QStringLiteral("rules"),
        QJsonObject {{QStringLiteral("a"),
            QJsonObject {{QStringLiteral("$key"),
                QJsonObject {{QStringLiteral(".read"), expression},
                    {QStringLiteral(".write"), expression}}}}}}}};
    QString error;
    const DatabaseRules parsed
        = DatabaseRules::parse(QJsonDocument(rules).toJson(), QStringLiteral("t.json"), error);
    QCOMPARE(error, QString());
    const QJsonValue tree
        = json(QStringLiteral(R"({"names": {"u1": "Ada"}, "number": 5, "empty": ""})"));
    const DatabaseRules::Account caller(QStringLiteral("u1"));
    QVERIFY(!parsed.canRead(keys, caller, tree));
    // The written value true plays no part, since any refusal comes from the path.
    QVERIFY(!parsed.canWrite(keys, caller, tree, QJsonValue(true)));
}

// Each row pairs an expression the server cannot serve with the start of the error it must report
// when loading the rules.
void RulesTest::refusesRulesItCannotServe_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("message"); // after "<file>: rules/a/<rule>: "

    QTest::newRow("method it does not serve") << "data.hasChild('a')"
                                              << "unsupported expression \"data.hasChild('a')\"";
    QTest::newRow("member of the account it does not serve")
        << "auth.token.email_verified === true"
        << "unsupported expression \"auth.token.email_verified === true\"";
    QTest::newRow("operator it does not serve")
        << "newData.val() * 2 === 4"
        << "unsupported expression \"newData.val() * 2 === 4\"";
    QTest::newRow("account compared") << "auth > 3"
                                      << "unsupported expression \"auth > 3\"";
    QTest::newRow("token on its own") << "auth.token === null"
                                      << "unsupported expression \"auth.token === null\"";
    QTest::newRow("length of a snapshot") << "data.length === 1"
                                          << "unsupported expression \"data.length === 1\"";
    QTest::newRow("unknown name") << "now === 1"
                                  << "unsupported expression \"now === 1\"";
    QTest::newRow("snapshot compared") << "data === null"
                                       << "unsupported expression \"data === null\"";
    // newData has no meaning in a read rule, so it is reported as unsupported there.
    QTest::newRow("new data in a read rule") << "<read>newData.exists()"
                                             << "unsupported expression \"newData.exists()\"";
    QTest::newRow("validation it does not serve")
        << "<validate>newData.hasChild('a')"
        << "unsupported expression \"newData.hasChild('a')\"";
    // Positions count from 1, and a missing piece is reported one past the end: "auth.uid === "
    // has 13 characters, so the error is at 14.
    QTest::newRow("validation that does not parse")
        << "<validate>newData.isString("
        << "syntax error at character 18 of \"newData.isString(\"";
    QTest::newRow("missing operand") << "auth.uid === "
                                     << "syntax error at character 14 of \"auth.uid === \"";
    QTest::newRow("parenthesis never closed")
        << "(auth != null"
        << "syntax error at character 14 of \"(auth != null\"";
    QTest::newRow("text never closed") << "auth.uid === 'u1"
                                       << "syntax error at character 14 of \"auth.uid === 'u1\"";
    // The stray # is the 10th character of "auth.uid # 1", and the second value in "true false"
    // starts at character 6.
    QTest::newRow("stray character") << "auth.uid # 1"
                                     << "syntax error at character 10 of \"auth.uid # 1\"";
    QTest::newRow("two values side by side") << "true false"
                                             << "syntax error at character 6 of \"true false\"";
    // Nesting depth is limited: with 100 parentheses, or 100 negations, the error falls on the
    // 66th, so 65 levels are accepted.
    QTest::newRow("nested past any use")
        << QString(100, QLatin1Char('(')) + "true" + QString(100, QLatin1Char(')'))
        << "syntax error at character 66 of \"";
    QTest::newRow("negations past any use") << QString(100, QLatin1Char('!')) + "true"
                                            << "syntax error at character 66 of \"";
    // A chain nests nothing, but is worked out down its length: the 256th && is one too many.
    const QString chained
        = QStringLiteral("syntax error at character %1 of \"").arg(5 + 255 * 8 + 1);
    QTest::newRow("chain one term past any use")
        << QStringLiteral("true") + QStringLiteral(" && true").repeated(256) << chained;
    // With 199,999 terms, the error is reported at the same place, the 256th &&.
    QTest::newRow("chain of 200,000 terms")
        << QStringLiteral("true") + QStringLiteral(" && true").repeated(199999) << chained;
    // 300 chained child calls and 100 nested lists also exceed the limits; only the message prefix
    // is checked, since the position is not fixed here.
    QTest::newRow("calls chained past any use")
        << QStringLiteral("data") + QStringLiteral(".child('a')").repeated(300) + ".exists()"
        << "syntax error at character ";
    QTest::newRow("lists nested past any use") << "data.hasChildren("
            + QString(100, QLatin1Char('[')) + QString(100, QLatin1Char(']')) + ")"
                                               << "syntax error at character ";
}

// Writes the expression into a rules file, starts a separate server on it, and expects the start
// to fail with an error naming the file, the rule's path and the message.
void RulesTest::refusesRulesItCannotServe()
{
    QFETCH(QString, expression);
    QFETCH(QString, message);

    // The rule the expression is given to: .write, or the one its prefix names.
    QString rule = QStringLiteral(".write");
    // A <read> or <validate> prefix moves the expression to that rule and is removed; without one,
    // the expression goes to .write.
    for (const char *other : {"read", "validate"}) {
        const QString prefix = QStringLiteral("<%1>").arg(QLatin1String(other));
        if (expression.startsWith(prefix)) {
            rule = QLatin1Char('.') + QLatin1String(other);
            expression.remove(0, prefix.size());
        }
    }
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("refused.rules.json")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        QJsonDocument(QJsonObject {{QStringLiteral("rules"),
                          QJsonObject {{QStringLiteral("a"), QJsonObject {{rule, expression}}}}}})
            .toJson());
    file.close();

    // The options are copied from the test environment with only the rules file changed, so this
    // server differs from the shared one in its rules alone.
    StandInServer::Options options = TestEnvironment::standInOptions();
    options.rulesFile = file.fileName();
    StandInServer refused(options);
    QVERIFY(!refused.start(0));
    const QString place
        = file.fileName() + QStringLiteral(": rules/a/") + rule + QStringLiteral(": ");
    // The full error is printed on failure, and only its start is compared, so any text after the
    // message is allowed.
    QVERIFY2(refused.errorString().startsWith(place + message), qPrintable(refused.errorString()));
}

YORN_TEST_MAIN(RulesTest)
#include "tst_rules.moc"
