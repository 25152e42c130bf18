#include "functionsservice.h"

#include "idtokens.h"
#include "standinstate.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

using StatusCode = QHttpServerResponder::StatusCode;

const QString functionsPath = QStringLiteral("/functions/");
const QString membersRecord = QStringLiteral("serverMembers");

// What the hosting front end answers for a function that was never deployed.
const char notFoundPage[]
    = "<html><head>\n"
      "<meta http-equiv=\"content-type\" content=\"text/html;charset=utf-8\">\n"
      "<title>404 Page not found</title>\n"
      "</head>\n"
      "<body text=#000000 bgcolor=#ffffff>\n"
      "<h1>Error: Page not found</h1>\n"
      "<h2>The requested URL was not found on this server.</h2>\n"
      "<h2></h2>\n"
      "</body></html>\n";

void writeFailure(
    QHttpServerResponder &responder, StatusCode status, const QString &code, const QString &message)
{
    QJsonObject error;
    error.insert(QStringLiteral("message"), message);
    error.insert(QStringLiteral("status"), code);
    writeJson(responder, QJsonObject {{QStringLiteral("error"), error}}, status);
}

QByteArray headerValue(const QHttpServerRequest &request, const QByteArray &name)
{
    const auto headers = request.headers();
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

// A callable request is a JSON POST whose body holds "data" and nothing else.
bool isCallableRequest(const QHttpServerRequest &request, QJsonValue &data)
{
    if (request.method() != QHttpServerRequest::Method::Post)
        return false;
    const QByteArray type = headerValue(request, "content-type").split(';').first().trimmed();
    if (type.compare("application/json", Qt::CaseInsensitive) != 0)
        return false;
    const QJsonObject body = QJsonDocument::fromJson(request.body()).object();
    if (body.size() != 1 || !body.contains(QStringLiteral("data")))
        return false;
    data = body.value(QStringLiteral("data"));
    return true;
}

} // namespace

FunctionsService::FunctionsService(StandInState &state, const IdTokens &tokens)
    : state(state)
    , tokens(tokens)
{ }

bool FunctionsService::handle(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
    const QString path = request.url().path();
    if (!path.startsWith(functionsPath))
        return false;
    const QString name = path.mid(functionsPath.size());
    if (name != QStringLiteral("listYornServerUsers")) {
        responder.write(QByteArray(notFoundPage), QByteArrayLiteral("text/html; charset=UTF-8"),
            StatusCode::NotFound);
        return true;
    }

    QJsonValue data;
    if (!isCallableRequest(request, data)) {
        writeFailure(responder, StatusCode::BadRequest, QStringLiteral("INVALID_ARGUMENT"),
            QStringLiteral("Bad Request"));
        return true;
    }

    // A token that is sent must be valid; without one the function decides itself.
    QString caller;
    const QByteArray authorization = headerValue(request, "authorization");
    if (!authorization.isEmpty()) {
        const IdTokens::Check check = authorization.startsWith("Bearer ")
            ? tokens.check(QString::fromLatin1(authorization.mid(7)))
            : IdTokens::Check();
        if (check.outcome != IdTokens::Check::Valid) {
            writeFailure(responder, StatusCode::Unauthorized, QStringLiteral("UNAUTHENTICATED"),
                QStringLiteral("Unauthenticated"));
            return true;
        }
        caller = check.uid;
    }
    listServerUsers(caller, data, responder);
    return true;
}

void FunctionsService::addServerMember(
    const QString &serverId, const QString &uid, const QJsonObject &member)
{
    QJsonObject servers = state.record(membersRecord);
    QJsonObject members = servers.value(serverId).toObject();
    members.insert(uid, member);
    servers.insert(serverId, members);
    state.setRecord(membersRecord, servers);
}

void FunctionsService::listServerUsers(
    const QString &caller, const QJsonValue &data, QHttpServerResponder &responder)
{
    if (caller.isEmpty()) {
        writeFailure(responder, StatusCode::Unauthorized, QStringLiteral("UNAUTHENTICATED"),
            QStringLiteral("Unauthenticated"));
        return;
    }
    const QString serverId = data.toObject().value(QStringLiteral("serverId")).toString();
    if (serverId.isEmpty()) {
        writeFailure(responder, StatusCode::BadRequest, QStringLiteral("INVALID_ARGUMENT"),
            QStringLiteral("serverId mancante."));
        return;
    }
    const QString adminUid
        = state.value({QStringLiteral("serversData"), serverId, QStringLiteral("adminUid")})
              .toString();
    if (adminUid.isEmpty() || adminUid != caller) {
        writeFailure(responder, StatusCode::Forbidden, QStringLiteral("PERMISSION_DENIED"),
            QStringLiteral("Solo l'amministratore del server può vederne gli utenti."));
        return;
    }

    QJsonArray members;
    const QJsonObject kept = state.record(membersRecord).value(serverId).toObject();
    for (auto member = kept.begin(); member != kept.end(); ++member) {
        QJsonObject entry = member.value().toObject();
        entry.insert(QStringLiteral("uid"), member.key());
        members.append(entry);
    }
    QJsonObject result;
    result.insert(QStringLiteral("members"), members);
    writeJson(responder, QJsonObject {{QStringLiteral("result"), result}});
}
