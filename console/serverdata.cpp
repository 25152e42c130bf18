/*
 * Builds the database paths by joining fixed top-level keys with account, trip and server ids. It
 * also turns the console's records into JSON under their key constants and applies the rules for
 * reading stored values. The read rules decide whether a value counts as a trip of a server, a
 * booking request, an acceptance or the server's administrator. They also decide whether anything
 * is stored at a given path at all.
 */
#include "serverdata.h"

#include <QRegularExpression>

#include <initializer_list>

namespace ServerData {

namespace {

// A '/' goes in only once the path holds something, so {"users", "abc", "displayName"} gives
// "users/abc/displayName", and an empty first key adds no leading '/'.
QString join(std::initializer_list<QString> keys)
{
    QString path;
    for (const QString &key : keys) {
        if (!path.isEmpty())
            path += QLatin1Char('/');
        path += key;
    }
    return path;
}

// These top-level keys are reachable only through the path functions below.
constexpr QLatin1String publicTrips {"publicTrips"};
constexpr QLatin1String bookings {"bookings"};
constexpr QLatin1String bookingApprovals {"bookingApprovals"};
constexpr QLatin1String users {"users"};
constexpr QLatin1String serversData {"serversData"};
constexpr QLatin1String publicServers {"publicServers"};
constexpr QLatin1String tripChats {"tripChats"};
constexpr QLatin1String messages {"messages"};
// The same text is both the notification's type and the prefix of its key under the user's mail.
constexpr QLatin1String bookingAcceptedType {"booking_accepted"};

} // namespace

QString publicTripsPath()
{
    // The QLatin1String constant converts to the returned QString.
    return publicTrips;
}

QString tripPath(const QString &tripId)
{
    return join({publicTrips, tripId});
}

QString bookingsPath()
{
    return bookings;
}

QString bookingApprovalPath(const QString &tripId, const QString &uid)
{
    return join({bookingApprovals, tripId, uid});
}

QString bookingApprovalStatusPath(const QString &tripId, const QString &uid)
{
    // The status sits under statusKey inside the approval record, the same key that
    // BookingApproval::toJson writes.
    return join({bookingApprovals, tripId, uid, BookingApproval::statusKey});
}

QString userPath(const QString &uid)
{
    return join({users, uid});
}

QString displayNamePath(const QString &uid)
{
    return join({users, uid, UserProfile::displayNameKey});
}

QString userServerNamePath(const QString &uid)
{
    return join({users, uid, UserProfile::serverNameKey});
}

// One notice per trip and traveller: accepting again replaces it.
QString bookingAcceptedNoticePath(const QString &uid, const QString &tripId)
{
    // For trip "t1" the key is "booking_accepted_t1" under users/<uid>/mail.
    return join({users, uid, UserProfile::mailKey,
        QString(bookingAcceptedType) + QLatin1Char('_') + tripId});
}

QString serverRecordPath(const QString &serverName)
{
    return join({serversData, serverName});
}

QString serverAdminPath(const QString &serverName)
{
    return join({serversData, serverName, ServerRecord::adminUidKey});
}

QString publicServerPath(const QString &serverName)
{
    return join({publicServers, serverName});
}

QString chatMessagesPath(const QString &tripId)
{
    return join({tripChats, tripId, messages});
}

bool isServerName(const QString &identifier)
{
    // Compiled once and shared by every call; the anchored pattern must match the whole text, so
    // "a-b" passes, while "ab", "-ab" and "Abc" fail.
    static const QRegularExpression rule(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9][a-z0-9-]{1,30}[a-z0-9]")));
    return rule.match(identifier).hasMatch();
}

bool isStored(const QJsonValue &value)
{
    return !value.isNull() && !value.isUndefined();
}

QJsonObject Trip::toJson() const
{
    // pricePP is written as a JSON number; the other fields are written as texts.
    return QJsonObject {{idKey, id}, {destinationKey, destination}, {startDateKey, startDate},
        {endDateKey, endDate}, {pricePPKey, pricePP}, {imageUrlKey, imageUrl},
        {serverNameKey, serverName}};
}

bool Trip::belongsToServer(const QJsonValue &trip, const QString &serverName)
{
    // A trip that is not an object, or has no text under serverName, gives an empty owner and so
    // never matches.
    const QString owner = trip.toObject().value(serverNameKey).toString().trimmed();
    return !owner.isEmpty() && owner.compare(serverName, Qt::CaseInsensitive) == 0;
}

bool BookingRequest::isRequest(const QJsonValue &value)
{
    // Only a JSON true counts: the text "true" or the number 1 does not.
    return value.isBool() && value.toBool();
}

QStringList BookingRequest::requesters(const QJsonValue &bookings, const QString &tripId)
{
    QStringList accounts;
    // An unknown trip id gives an empty object, and so an empty list.
    const QJsonObject requests = bookings.toObject().value(tripId).toObject();
    for (auto request = requests.begin(); request != requests.end(); ++request) {
        if (isRequest(request.value()))
            accounts.append(request.key());
    }
    return accounts;
}

QJsonObject BookingApproval::toJson() const
{
    return QJsonObject {{statusKey, accepted}, {adminUidKey, adminUid}, {updatedAtKey, updatedAt}};
}

bool BookingApproval::isAccepted(const QJsonValue &status)
{
    // Case-sensitive comparison against the exact text "accepted"; a non-text status is never
    // accepted.
    return status.isString() && status.toString() == accepted;
}

QJsonObject InboxNotification::toJson() const
{
    return QJsonObject {{typeKey, type}, {senderUidKey, senderUid}, {recipientUidKey, recipientUid},
        {tripIdKey, tripId}, {titleKey, title}, {messageKey, message}};
}

InboxNotification InboxNotification::bookingAccepted(const QString &senderUid,
    const QString &recipientUid, const QString &tripId, const QString &destination)
{
    // Brace initialization follows the order of the members, from type through message, so
    // reordering the struct's members would mix up these fields.
    return InboxNotification {bookingAcceptedType, senderUid, recipientUid, tripId,
        QStringLiteral("Prenotazione accettata"),
        QStringLiteral("La prenotazione per ") + destination
            + QStringLiteral(" è stata accettata.")};
}

QJsonObject ChatMessage::toJson() const
{
    return QJsonObject {
        {senderKey, sender}, {senderUidKey, senderUid}, {textKey, text}, {timestampKey, timestamp}};
}

bool ServerRecord::isAdministrator(const QJsonValue &adminUid, const QString &uid)
{
    // An empty uid is rejected before comparing, so it never matches an empty stored admin id.
    return !uid.isEmpty() && adminUid.isString() && adminUid.toString() == uid;
}

} // namespace ServerData
