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
class FunctionsService : public StandInService
{
public:
    FunctionsService(StandInState &state, const IdTokens &tokens);

    bool handle(const QHttpServerRequest &request, QHttpServerResponder &responder) override;

    // Membership data that "listYornServerUsers" answers from, kept per server and account id.
    void addServerMember(const QString &serverId, const QString &uid, const QJsonObject &member);

private:
    void listServerUsers(
        const QString &caller, const QJsonValue &data, QHttpServerResponder &responder);

    StandInState &state;
    const IdTokens &tokens;
};

#endif
