#include "demoseed.h"

#include "accountsservice.h"
#include "functionsservice.h"
#include "pushkeys.h"
#include "standinserver.h"
#include "storageservice.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QImageWriter>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

#include <algorithm>

// The same text as the server of the first demo person; storeMemberEntries adds its extra member
// entry under this name.
const QString DemoSeed::serverName = QStringLiteral("viaggi-parma");

namespace {

// Declared ahead because store calls it before its definition further down the file.
bool addTripCovers(StandInServer &server, const QUrl &address);

// One demo account; store writes its profile and membership from these fields, and its position in
// demoPeople is the index that run and store use in people.
struct DemoPerson
{
    const char *displayName;
    // Null only for the administrator: demoEmails puts in the address of the Account given to run
    // or isNeeded.
    const char *email;
    const char *server; // administered by this account; null for a traveller
    // The server whose member list receives this person through FunctionsService::addServerMember.
    const char *memberOf;
};

// The first is the administrator whose credentials the demo hands out.
const DemoPerson demoPeople[] = {
    {"Giulia Verdi", nullptr, "viaggi-parma", "viaggi-parma"},
    {"Anna Conti", "anna.conti@yorn.demo", "montagna-trento", "montagna-trento"},
    {"Marco Bianchi", "marco.bianchi@yorn.demo", nullptr, "viaggi-parma"},
    {"Sofia Ricci", "sofia.ricci@yorn.demo", nullptr, "viaggi-parma"},
    {"Luca Ferrari", "luca.ferrari@yorn.demo", nullptr, "viaggi-parma"},
    {"Chiara Romano", "chiara.romano@yorn.demo", nullptr, "viaggi-parma"},
    {"Paolo Greco", "paolo.greco@yorn.demo", nullptr, "montagna-trento"},
};

// One public trip; store turns each entry into a publicTrips record whose id begins with the slug
// followed by an underscore.
struct DemoTrip
{
    const char *slug;
    const char *destination;
    // Kept in dd-MM-yyyy form both in the stored record and for compactDate to parse.
    const char *startDate;
    const char *endDate;
    double pricePP;
    // Stored as the trip's serverName; storeDemoChats uses it to find the administrator who
    // answers in the chat.
    const char *server;
};

// storeBookings and storeDemoChats find a trip by the start of its id, slug plus underscore,
// keeping the last match, so no slug with an underscore appended may begin another trip's id.
const DemoTrip demoTrips[] = {
    {"lisbona_e_sintra", "Lisbona e Sintra", "12-06-2026", "18-06-2026", 690, "viaggi-parma"},
    {"amsterdam_in_bicicletta", "Amsterdam in bicicletta", "04-09-2026", "08-09-2026", 420.5,
        "viaggi-parma"},
    {"islanda_ring_road", "Islanda, Ring Road", "10-07-2026", "21-07-2026", 1890, "viaggi-parma"},
    {"dolomiti_rifugi_in_quota", "Dolomiti, rifugi in quota", "20-07-2026", "25-07-2026", 540,
        "montagna-trento"},
    {"mercatini_di_bolzano", "Mercatini di Bolzano", "05-12-2026", "07-12-2026", 260,
        "montagna-trento"},
};

// Nobody signs in as the other demo accounts: they get passwords that nobody knows.
QString unknownPassword()
{
    // Eighteen bytes from the system generator encode to exactly 24 base64url characters with no
    // padding, since 18 is a multiple of 3.
    QByteArray bytes(18, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding));
}

QString compactDate(const char *date)
{
    // Reorders a table date for the trip id, e.g. "12-06-2026" becomes "20260612"; a date that
    // does not parse gives an empty string.
    return QDate::fromString(QString::fromLatin1(date), QStringLiteral("dd-MM-yyyy"))
        .toString(QStringLiteral("yyyyMMdd"));
}

// Turns a braced list of keys into the QStringList path that state lookups and writes take.
QStringList pathOf(std::initializer_list<QString> keys)
{
    return QStringList(keys);
}

bool storeDemoChats(StandInState &state);

QStringList demoEmails(const DemoSeed::Account &administrator)
{
    QStringList emails;
    for (const DemoPerson &person : demoPeople)
        emails.append(person.email ? QString::fromLatin1(person.email) : administrator.email);
    return emails;
}

} // namespace

DemoSeed::DemoSeed(StandInServer &server, const QUrl &address, const QString &apiKey,
    const QSslCertificate &certificate)
    : server(server)
    , address(address)
    , apiKey(apiKey)
    , certificate(certificate)
{ }

// A run is due when no trips exist at all, or when any demo address has no account or its account
// has no profile under users; bookings, chats and covers are not checked.
bool DemoSeed::isNeeded(StandInServer &server, const Account &administrator)
{
    const StandInState &state = server.state();
    if (state.value({QStringLiteral("publicTrips")}).isNull())
        return true;
    const QStringList emails = demoEmails(administrator);
    return std::any_of(emails.cbegin(), emails.cend(), [&state](const QString &email) {
        // The address is lowercased before the lookup, as run does when it pairs people with
        // accounts.
        const QString uid = AccountsService::accountWithEmail(state, email.toLower());
        return uid.isEmpty() || state.value({QStringLiteral("users"), uid}).isNull();
    });
}

void DemoSeed::run(const Account &administrator, std::function<void(QString error)> done)
{
    // Rebuilt on every run so that people stays index for index with demoPeople, which signUp and
    // store rely on.
    people.clear();
    // Used as the password of the administrator's account when signUp has to create it.
    administratorPassword = administrator.password;
    const QStringList emails = demoEmails(administrator);
    for (int index = 0; index < emails.size(); ++index) {
        // The uid stays empty when no account has this address, which is what makes signUp create
        // one.
        people.append({QString::fromUtf8(demoPeople[index].displayName), emails.at(index),
            AccountsService::accountWithEmail(server.state(), emails.at(index).toLower())});
    }
    signUp(0, std::move(done));
}

void DemoSeed::signUp(int index, std::function<void(QString error)> done)
{
    // Every person has a uid by now; store writes the workspace and done gets an empty text on
    // success.
    if (index == people.size()) {
        done(store() ? QString() : QStringLiteral("the data folder could not be written"));
        return;
    }
    // An account that is still there keeps its id and password.
    if (!people.at(index).uid.isEmpty()) {
        signUp(index + 1, std::move(done));
        return;
    }
    QUrl url(address);
    url.setPath(QStringLiteral("/v1/accounts:signUp"));
    url.setQuery(QStringLiteral("key=") + apiKey);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // Only the administrator's account gets a password anyone knows; each other account gets a
    // fresh random one.
    const QJsonObject body {{QStringLiteral("email"), people.at(index).email},
        {QStringLiteral("password"), index == 0 ? administratorPassword : unknownPassword()},
        {QStringLiteral("returnSecureToken"), true}};
    QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson());
    // The errors stay in place for any other certificate, so the reply fails and the finished
    // handler reports it.
    connect(reply, &QNetworkReply::sslErrors, this, [this, reply]() {
        // The stand-in's certificate is signed by the build's own authority: accept exactly it.
        if (reply->sslConfiguration().peerCertificate() == certificate)
            reply->ignoreSslErrors();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, index, done]() {
        // deleteLater, not delete, because the reply is still read below in this handler.
        reply->deleteLater();
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        // The new account's id comes back as localId; an empty one means the sign-up failed,
        // whether from an error answer or from a body that is not JSON.
        const QString uid = answer.value(QStringLiteral("localId")).toString();
        if (uid.isEmpty()) {
            const QString reason = answer.value(QStringLiteral("error"))
                                       .toObject()
                                       .value(QStringLiteral("message"))
                                       .toString();
            // The service's own error message is preferred, with the network error text as
            // fallback; the chain stops here, so later people are not signed up and store never
            // runs.
            done(
                QStringLiteral("sign-up of %1 failed: %2")
                    .arg(people.at(index).email, reason.isEmpty() ? reply->errorString() : reason));
            return;
        }
        people[index].uid = uid;
        // signedUpNow makes store write this profile without looking for an existing one.
        people[index].signedUpNow = true;
        // Called from the reply handler, so sign-ups run strictly one after another in demoPeople
        // order.
        signUp(index + 1, done);
    });
}

// Every write is attempted even after one fails: saved collects the results with &=, and false
// means at least one part is missing.
bool DemoSeed::store()
{
    StandInState &state = server.state();
    FunctionsService &functions = server.functionsService();
    bool saved = true;
    for (int index = 0; index < people.size(); ++index) {
        const DemoPerson &demo = demoPeople[index];
        const Person &person = people.at(index);
        // A profile that is there may have been changed in the demo: it stays as it is.
        if (!person.signedUpNow
            && !state.value(pathOf({QStringLiteral("users"), person.uid})).isNull())
            continue;
        QJsonObject profile {{QStringLiteral("displayName"), person.displayName},
            {QStringLiteral("email"), person.email}};
        // Only the two administrators take this branch: their profile names the server, and the
        // server's adminUid and its publicServers flag are written in one setValues call.
        if (demo.server) {
            const QString administered = QString::fromLatin1(demo.server);
            profile.insert(QStringLiteral("serverName"), administered);
            saved &= state.setValues({{pathOf({QStringLiteral("serversData"), administered}),
                                          QJsonObject {{QStringLiteral("adminUid"), person.uid}}},
                {pathOf({QStringLiteral("publicServers"), administered}), true}});
        }
        saved &= state.setValue(pathOf({QStringLiteral("users"), person.uid}), profile);
        // Adds the person to the member list of memberOf with name, address and the verified flag;
        // storeMemberEntries later replaces one of these entries.
        saved &= functions.addServerMember(QString::fromLatin1(demo.memberOf), person.uid,
            QJsonObject {{QStringLiteral("displayName"), person.displayName},
                {QStringLiteral("email"), person.email}, {QStringLiteral("verified"), true}});
    }
    // Trips already there mean the trip data was written before, so covers, bookings, the extra
    // member entry and chats are written only together with the trips.
    if (!state.value({QStringLiteral("publicTrips")}).isNull())
        return saved;

    // One timestamp for the whole run ends every trip id, e.g.
    // "lisbona_e_sintra_20260612_20260618_" followed by the milliseconds.
    const QString savedAt = QString::number(QDateTime::currentMSecsSinceEpoch());
    for (const DemoTrip &trip : demoTrips) {
        const QString id = QString::fromLatin1(trip.slug) + QLatin1Char('_')
            + compactDate(trip.startDate) + QLatin1Char('_') + compactDate(trip.endDate)
            + QLatin1Char('_') + savedAt;
        saved &= state.setValue(pathOf({QStringLiteral("publicTrips"), id}),
            QJsonObject {{QStringLiteral("id"), id},
                {QStringLiteral("destination"), QString::fromUtf8(trip.destination)},
                {QStringLiteral("startDate"), QString::fromLatin1(trip.startDate)},
                {QStringLiteral("endDate"), QString::fromLatin1(trip.endDate)},
                {QStringLiteral("pricePP"), trip.pricePP}, {QStringLiteral("imageUrl"), QString()},
                {QStringLiteral("serverName"), QString::fromLatin1(trip.server)}});
    }
    // The order matters: covers, bookings and chats read publicTrips back from the state, and
    // chats also read the users and serversData written in the first loop.
    saved &= addTripCovers(server, address);
    saved &= storeBookings();
    saved &= storeMemberEntries();
    saved &= storeDemoChats(state);
    return saved;
}

// Looks in people, not in the state, with an exact, case-sensitive match on the address; an
// unknown address gives an empty string.
QString DemoSeed::uidOf(const QString &email) const
{
    for (const Person &person : people) {
        if (person.email == email)
            return person.uid;
    }
    return QString();
}

// Requests of the demo travellers: pending and accepted ones on the trips of viaggi-parma, with
// the approval and inbox notice an acceptance leaves, and requests on the other server's trips
// that the bookings page of viaggi-parma never shows.
bool DemoSeed::storeBookings()
{
    struct DemoBooking
    {
        const char *trip;
        const char *email;
        bool accepted;
    };
    // Each address must appear in demoPeople exactly as written here, because uidOf compares whole
    // strings.
    const DemoBooking demoBookings[] = {
        {"lisbona_e_sintra", "marco.bianchi@yorn.demo", true},
        {"lisbona_e_sintra", "sofia.ricci@yorn.demo", false},
        {"amsterdam_in_bicicletta", "chiara.romano@yorn.demo", false},
        {"amsterdam_in_bicicletta", "luca.ferrari@yorn.demo", false},
        {"islanda_ring_road", "sofia.ricci@yorn.demo", true},
        {"dolomiti_rifugi_in_quota", "paolo.greco@yorn.demo", false},
        {"dolomiti_rifugi_in_quota", "marco.bianchi@yorn.demo", false},
        {"mercatini_di_bolzano", "paolo.greco@yorn.demo", false},
    };
    StandInState &state = server.state();
    // Read back from the state, so the trip ids that store wrote, with their run timestamp, are
    // found here.
    const QJsonObject trips = state.value({QStringLiteral("publicTrips")}).toObject();
    // people.first() is the administrator, recorded as the one who accepted.
    const QString administratorUid = people.first().uid;
    // Acceptances are dated two days before the run.
    const qint64 acceptedAt = QDateTime::currentDateTime().addDays(-2).toMSecsSinceEpoch();
    bool saved = true;
    for (const DemoBooking &booking : demoBookings) {
        const QString slug = QString::fromLatin1(booking.trip) + QLatin1Char('_');
        QString tripId;
        // The trip id is the last key that starts with the slug and an underscore; store writes
        // one such key per slug.
        for (auto candidate = trips.begin(); candidate != trips.end(); ++candidate) {
            if (candidate.key().startsWith(slug))
                tripId = candidate.key();
        }
        const QString uid = uidOf(QString::fromLatin1(booking.email));
        // Every request, accepted or not, is marked under bookings by trip id and traveller uid.
        saved &= state.setValue(pathOf({QStringLiteral("bookings"), tripId, uid}), true);
        if (!booking.accepted)
            continue;
        saved &= state.setValue(pathOf({QStringLiteral("bookingApprovals"), tripId, uid}),
            QJsonObject {{QStringLiteral("status"), QStringLiteral("accepted")},
                {QStringLiteral("adminUid"), administratorUid},
                {QStringLiteral("updatedAt"), acceptedAt}});
        // The destination goes into the notice text, e.g. "La prenotazione per Lisbona e Sintra è
        // stata accettata."
        const QString destination
            = trips.value(tripId).toObject().value(QStringLiteral("destination")).toString();
        // The notice is keyed by booking_accepted_ plus the trip id, so a traveller holds at most
        // one such notice per trip.
        saved &= state.setValue(pathOf({QStringLiteral("users"), uid, QStringLiteral("mail"),
                                    QStringLiteral("booking_accepted_") + tripId}),
            QJsonObject {{QStringLiteral("type"), QStringLiteral("booking_accepted")},
                {QStringLiteral("senderUid"), administratorUid},
                {QStringLiteral("recipientUid"), uid}, {QStringLiteral("tripId"), tripId},
                {QStringLiteral("title"), QStringLiteral("Prenotazione accettata")},
                {QStringLiteral("message"),
                    QStringLiteral("La prenotazione per ") + destination
                        + QStringLiteral(" è stata accettata.")}});
    }
    return saved;
}

// A member the server function lists by id alone: the users page reads the name and e-mail
// from the profile.
bool DemoSeed::storeMemberEntries()
{
    // addServerMember replaces the entry store wrote for this traveller, so her entry under
    // serverName ends up holding only verified: true.
    return server.functionsService().addServerMember(serverName,
        uidOf(QStringLiteral("chiara.romano@yorn.demo")),
        QJsonObject {{QStringLiteral("verified"), true}});
}

namespace {

// The demo's covers are drawn here: a landscape of its own for every trip, so the demo shows
// no picture taken from elsewhere. They live in the bucket of the demo's deployment.
const QString demoBucket = QStringLiteral("yorn-demo.appspot.com");

// Seeds its own generator from qHash of the destination, so palette, sun and ridges follow from
// the destination rather than from the system generator.
QByteArray drawCover(const QString &destination)
{
    struct Palette
    {
        QRgb skyTop, skyBottom, sun, far, near, ground;
    };
    static const Palette palettes[] = {
        {0x1d3b6e, 0xf2a65a, 0xffe29a, 0x5a5f8c, 0x33406b, 0x1f2a44},
        {0x5fa8d3, 0xcae9ff, 0xfffbe6, 0x7d9fb5, 0x4f7a5a, 0x2f4f3a},
        {0x2b1b4a, 0xe76f51, 0xffd166, 0x6d3b5e, 0x3f2a4f, 0x221733},
        {0x8ecae6, 0xfefae0, 0xffffff, 0xa3b18a, 0x588157, 0x344e41},
    };
    QRandomGenerator random(qHash(destination));
    // One of the four palettes, picked by the seeded generator.
    const Palette &palette = palettes[random.bounded(int(std::size(palettes)))];
    const QSize size(960, 600);
    QImage cover(size, QImage::Format_RGB32);
    QPainter painter(&cover);
    painter.setRenderHint(QPainter::Antialiasing);

    // The sky reaches skyBottom at three quarters of the height, 450 of 600 pixels, and keeps that
    // colour below.
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(palette.skyTop));
    sky.setColorAt(0.75, QColor(palette.skyBottom));
    painter.fillRect(cover.rect(), sky);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(palette.sun));
    // A sun of radius 62 with its centre at x from 200 to 759 and y from 110 to 249, since bounded
    // excludes its upper bound.
    painter.drawEllipse(QPointF(random.bounded(200, 760), random.bounded(110, 250)), 62, 62);

    const QRgb ridges[] = {palette.far, palette.near, palette.ground};
    // Three ridges painted back to front, so each nearer one covers the foot of the one behind,
    // with base lines at 330, 420 and 510.
    for (int layer = 0; layer < 3; ++layer) {
        const int base = 330 + layer * 90;
        // Starting and ending at the bottom edge makes the filled shape cover everything below the
        // ridge line.
        QPainterPath ridge(QPointF(0, size.height()));
        // A point every 80 pixels, 13 in all from 0 to 960; the rise above the base lies in 40 to
        // 149 for the far ridge, 40 to 119 for the middle and 40 to 89 for the ground.
        for (int x = 0; x <= size.width(); x += 80)
            ridge.lineTo(x, base - random.bounded(40, 150 - layer * 30));
        ridge.lineTo(size.width(), size.height());
        ridge.closeSubpath();
        painter.setBrush(QColor(ridges[layer]));
        painter.drawPath(ridge);
    }
    // The painter must end before the image is encoded.
    painter.end();

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // Encoded as JPEG at quality 88 into an in-memory buffer whose bytes are returned for storage.
    QImageWriter writer(&buffer, QByteArrayLiteral("jpeg"));
    writer.setQuality(88);
    writer.write(cover);
    return jpeg;
}

// Stores one cover per trip in publicTrips and points the trip's imageUrl at its download address.
bool addTripCovers(StandInServer &server, const QUrl &address)
{
    bool saved = true;
    StandInState &state = server.state();
    const QJsonObject trips = state.value({QStringLiteral("publicTrips")}).toObject();
    for (auto trip = trips.begin(); trip != trips.end(); ++trip) {
        const QString destination
            = trip.value().toObject().value(QStringLiteral("destination")).toString();
        // The object name is "tripImages/demo_" plus the trip id plus ".jpg".
        const QString name
            = QStringLiteral("tripImages/demo_") + trip.key() + QStringLiteral(".jpg");
        const QJsonObject stored = server.storageService().store(
            demoBucket, name, drawCover(destination), QStringLiteral("image/jpeg"));
        // An empty answer from the storage service stops at once with false; trips not yet reached
        // keep an empty imageUrl.
        if (stored.isEmpty())
            return false;
        QUrl cover(address);
        // The object name is percent-encoded as one path segment, so its slash becomes %2F;
        // StrictMode keeps those escapes as given.
        cover.setPath(QStringLiteral("/v0/b/") + demoBucket + QStringLiteral("/o/")
                + QString::fromLatin1(name.toUtf8().toPercentEncoding()),
            QUrl::StrictMode);
        // The download token comes from the storage service's answer.
        cover.setQuery(QStringLiteral("alt=media&token=")
            + stored.value(QStringLiteral("downloadTokens")).toString());
        // FullyEncoded keeps the %2F in the stored text.
        saved &= state.setValue(
            {QStringLiteral("publicTrips"), trip.key(), QStringLiteral("imageUrl")},
            cover.toString(QUrl::FullyEncoded));
    }
    return saved;
}

} // namespace

namespace {

// One chat line; the slug finds the trip and minutesAgo sets the timestamp back from the time of
// the run.
struct DemoChatMessage
{
    const char *tripSlug;
    const char *email; // null: the administrator
    const char *text;
    int minutesAgo;
};

// Conversations in two of the server's trips, the third left without messages, and one in a
// trip of the other server that the administrator of viaggi-parma never sees.
const DemoChatMessage demoChatMessages[] = {
    {"lisbona_e_sintra", "marco.bianchi@yorn.demo", "Ciao! A che ora è il ritrovo in aeroporto?",
        2900},
    {"lisbona_e_sintra", nullptr, "Alle 6:30 al terminal 1, davanti ai banchi del check-in.", 2850},
    {"lisbona_e_sintra", "sofia.ricci@yorn.demo", "Serve un adattatore per le prese?", 1500},
    {"lisbona_e_sintra", nullptr, "No, in Portogallo le prese sono come le nostre.", 1440},
    {"lisbona_e_sintra", "marco.bianchi@yorn.demo", "Perfetto, grazie! 🙌", 1430},
    {"amsterdam_in_bicicletta", "luca.ferrari@yorn.demo", "Le biciclette sono incluse nel prezzo?",
        300},
    {"amsterdam_in_bicicletta", nullptr,
        "Sì: noleggio per tutti e cinque i giorni, casco e lucchetto compresi.", 240},
    {"dolomiti_rifugi_in_quota", "paolo.greco@yorn.demo", "Servono i ramponi?", 90},
};

// Finds the uid of the profile whose email field equals the address exactly; empty when none does.
QString accountOf(const QJsonObject &users, const QString &email)
{
    for (auto user = users.begin(); user != users.end(); ++user) {
        if (user.value().toObject().value(QStringLiteral("email")).toString() == email)
            return user.key();
    }
    return QString();
}

// Written as the travellers' program and the console push them: one child per message under
// a push key, so the keys follow the order of sending.
bool storeDemoChats(StandInState &state)
{
    bool saved = true;
    // users, publicTrips and serversData are read once here, so they must already hold what store
    // wrote earlier in the same run.
    const QJsonObject users = state.value({QStringLiteral("users")}).toObject();
    const QJsonObject trips = state.value({QStringLiteral("publicTrips")}).toObject();
    const QJsonObject administrators = state.value({QStringLiteral("serversData")}).toObject();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The table is listed oldest first, minutesAgo falling from 2900 to 90, and next() is called
    // once per message in table order, so key order agrees with timestamp order.
    PushKeys keys;
    for (const DemoChatMessage &message : demoChatMessages) {
        QString tripId;
        QString adminUid;
        for (auto trip = trips.begin(); trip != trips.end(); ++trip) {
            if (trip.key().startsWith(QString::fromLatin1(message.tripSlug) + QLatin1Char('_'))) {
                tripId = trip.key();
                // A message with no address is attributed to the administrator of the trip's
                // server, found through the trip's serverName in serversData.
                adminUid = administrators
                               .value(trip.value()
                                          .toObject()
                                          .value(QStringLiteral("serverName"))
                                          .toString())
                               .toObject()
                               .value(QStringLiteral("adminUid"))
                               .toString();
            }
        }
        const QString uid
            = message.email ? accountOf(users, QString::fromLatin1(message.email)) : adminUid;
        // The sender address is read back from the profile, so the administrator's messages carry
        // the stored address too.
        const QString sender
            = users.value(uid).toObject().value(QStringLiteral("email")).toString();
        saved &= state.setValue(
            pathOf({QStringLiteral("tripChats"), tripId, QStringLiteral("messages"), keys.next()}),
            QJsonObject {{QStringLiteral("sender"), sender}, {QStringLiteral("senderUid"), uid},
                {QStringLiteral("text"), QString::fromUtf8(message.text)},
                {QStringLiteral("timestamp"), now - qint64(message.minutesAgo) * 60000}});
    }
    return saved;
}

} // namespace
