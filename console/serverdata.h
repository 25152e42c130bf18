#ifndef SERVERDATA_H
#define SERVERDATA_H

#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QString>
#include <QStringList>

// The database tree as the console uses it: where every record lives, the records the console
// writes and the rules by which it reads what the backend and the travellers' program wrote.
// Paths are plain joins of their keys; Firebase::database percent-encodes each segment.
namespace ServerData {

QString publicTripsPath();
QString tripPath(const QString &tripId);
QString bookingsPath();
QString bookingApprovalPath(const QString &tripId, const QString &uid);
QString bookingApprovalStatusPath(const QString &tripId, const QString &uid);
QString userPath(const QString &uid);
QString displayNamePath(const QString &uid);
QString userServerNamePath(const QString &uid);
QString bookingAcceptedNoticePath(const QString &uid, const QString &tripId);
QString serverRecordPath(const QString &serverName);
QString serverAdminPath(const QString &serverName);
QString publicServerPath(const QString &serverName);
QString chatMessagesPath(const QString &tripId);

// A server identifier: 3 to 32 of a-z, 0-9 and '-', beginning and ending with a letter or digit.
// Only such a text is safe as the <serverName> segment of a path: a '/' would split it, and the
// network layer resolves "." and ".." segments before the request leaves.
bool isServerName(const QString &identifier);

// Whether a read found anything at all at serversData/<serverName> or
// publicServers/<serverName>: the backend's markers may be false, 0 or an empty text.
bool isStored(const QJsonValue &value);

struct Trip
{
    static constexpr QLatin1String idKey {"id"};
    static constexpr QLatin1String destinationKey {"destination"};
    static constexpr QLatin1String startDateKey {"startDate"};
    static constexpr QLatin1String endDateKey {"endDate"};
    static constexpr QLatin1String pricePPKey {"pricePP"};
    static constexpr QLatin1String imageUrlKey {"imageUrl"};
    static constexpr QLatin1String serverNameKey {"serverName"};

    QString id;
    QString destination;
    QString startDate;
    QString endDate;
    double pricePP = 0;
    QString imageUrl;
    QString serverName;

    QJsonObject toJson() const;

    // Blanks around the stored name and letter case do not count; a stored value that is not
    // a text, or is blank, names no server.
    static bool belongsToServer(const QJsonValue &trip, const QString &serverName);
};

struct BookingRequest
{
    static bool isRequest(const QJsonValue &value);
    // The accounts asking to join the trip, in ascending order.
    static QStringList requesters(const QJsonValue &bookings, const QString &tripId);
};

struct BookingApproval
{
    static constexpr QLatin1String statusKey {"status"};
    static constexpr QLatin1String adminUidKey {"adminUid"};
    static constexpr QLatin1String updatedAtKey {"updatedAt"};
    static constexpr QLatin1String accepted {"accepted"};

    QString adminUid;
    qint64 updatedAt = 0; // milliseconds since the epoch

    // Always the accepted status: there is no other.
    QJsonObject toJson() const;

    static bool isAccepted(const QJsonValue &status);
};

struct InboxNotification
{
    static constexpr QLatin1String typeKey {"type"};
    static constexpr QLatin1String senderUidKey {"senderUid"};
    static constexpr QLatin1String recipientUidKey {"recipientUid"};
    static constexpr QLatin1String tripIdKey {"tripId"};
    static constexpr QLatin1String titleKey {"title"};
    static constexpr QLatin1String messageKey {"message"};

    QString type;
    QString senderUid;
    QString recipientUid;
    QString tripId;
    QString title;
    QString message;

    QJsonObject toJson() const;

    static InboxNotification bookingAccepted(const QString &senderUid, const QString &recipientUid,
        const QString &tripId, const QString &destination);
};

struct ChatMessage
{
    static constexpr QLatin1String senderKey {"sender"};
    static constexpr QLatin1String senderUidKey {"senderUid"};
    static constexpr QLatin1String textKey {"text"};
    static constexpr QLatin1String timestampKey {"timestamp"};

    QString sender;
    QString senderUid;
    QString text;
    qint64 timestamp = 0; // milliseconds since the epoch

    QJsonObject toJson() const;
};

// The console writes displayName and serverName each at its own path, never the whole profile.
struct UserProfile
{
    static constexpr QLatin1String displayNameKey {"displayName"};
    static constexpr QLatin1String serverNameKey {"serverName"};
    static constexpr QLatin1String emailKey {"email"};
    static constexpr QLatin1String mailKey {"mail"};
};

struct ServerRecord
{
    static constexpr QLatin1String adminUidKey {"adminUid"};

    // Exact match only, letter case and blanks included; an empty account id is nobody.
    static bool isAdministrator(const QJsonValue &adminUid, const QString &uid);
};

} // namespace ServerData

#endif
