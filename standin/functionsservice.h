#ifndef FUNCTIONSSERVICE_H
#define FUNCTIONSSERVICE_H

#include "standinservice.h"

#include <QJsonObject>
#include <QString>

class IdTokens;
class StandInState;

// The project's callable server functions at /functions/<name>, over the callable protocol:
// POST {"data": ...} with "Authorization: Bearer <id token>", answered with {"result": ...}
// or, under a failure status, {"error": {"message": ..., "status": ...}}.
//   listYornServerUsers    the members of a server, for its administrator
//   requestYornServerCode  e-mails a short code that lets a verified account create a server
//   verifyYornServerCode   checks that code and creates the server with the caller as its
//                          administrator, as the hosted backend does
class FunctionsService : public StandInService
{
public:
    // Wrong codes a caller may enter before the code is void.
    static constexpr int codeTries = 5;

    FunctionsService(StandInState &state, const IdTokens &tokens);

    bool handle(const QHttpServerRequest &request, QHttpServerResponder &responder) override;

    // Membership data that "listYornServerUsers" answers from, kept per server and account id;
    // the membership itself is also kept in the database at serverMembers/<server>/<uid>.
    // False, with nothing changed, when it could not be saved.
    bool addServerMember(const QString &serverId, const QString &uid, const QJsonObject &member);

    void setCodeLifetimeSeconds(qint64 seconds) { codeLifetime = seconds; }
    qint64 codeLifetimeSeconds() const { return codeLifetime; }

private:
    void listServerUsers(
        const QString &caller, const QJsonValue &data, QHttpServerResponder &responder);
    void requestServerCode(
        const QString &caller, const QJsonValue &data, QHttpServerResponder &responder);
    void verifyServerCode(
        const QString &caller, const QJsonValue &data, QHttpServerResponder &responder);

    // Whether a server already holds the identifier, in either of the backend's two records.
    bool isTaken(const QString &serverId) const;
    QJsonObject pendingCode(const QString &caller, const QString &serverId) const;
    bool setPendingCode(const QString &caller, const QString &serverId, const QJsonObject &code);

    StandInState &state;
    const IdTokens &tokens;
    qint64 codeLifetime = 15 * 60;
};

#endif
