#include "functionsservice.h"

#include "accountsservice.h"
#include "idtokens.h"
#include "standinstate.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

using StatusCode = QHttpServerResponder::StatusCode;

// handle claims only requests whose path starts with this prefix; the rest of the path is the
// function name.
const QString functionsPath = QStringLiteral("/functions/");
// Record keyed by server id, then uid, holding each member entry.
const QString membersRecord = QStringLiteral("serverMembers");
// Record keyed by caller uid, then server id, holding each pending code.
const QString codesRecord = QStringLiteral("serverCodes");
const QString unauthenticated = QStringLiteral("Unauthenticated");

// No 0/O or 1/I: the code is read from an e-mail and typed by hand.
const char codeAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
// Eight characters from a 32-character alphabet give 32^8, about 1.1 trillion, possible codes.
const int codeLength = 8;
// Sixteen salt bytes, stored in base64 as 24 characters.
const int codeSaltBytes = 16;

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

// Writes the callable error shape, an error object with message and status, under the given HTTP
// status.
void writeFailure(
    QHttpServerResponder &responder, StatusCode status, const QString &code, const QString &message)
{
    QJsonObject error;
    error.insert(QStringLiteral("message"), message);
    error.insert(QStringLiteral("status"), code);
    writeJson(responder, QJsonObject {{QStringLiteral("error"), error}}, status);
}

// An uncaught failure of the function, as the callable protocol reports one.
void writeInternal(QHttpServerResponder &responder)
{
    writeFailure(responder, StatusCode::InternalServerError, QStringLiteral("INTERNAL"),
        QStringLiteral("INTERNAL"));
}

// The backend's own test of an identifier, whatever the caller checked before.
bool isServerId(const QJsonValue &value)
{
    // Three to 32 characters of lowercase letters, digits and hyphens, with no hyphen first or
    // last: "viaggi-parma" passes, "ab" and "-abc" do not; a non-string value fails.
    static const QRegularExpression rule(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9][a-z0-9-]{1,30}[a-z0-9]")));
    return value.isString() && rule.match(value.toString()).hasMatch();
}

QString newCode()
{
    QString code;
    for (int index = 0; index < codeLength; ++index)
        code.append(QLatin1Char(
            codeAlphabet[QRandomGenerator::system()->bounded(int(sizeof(codeAlphabet)) - 1)]));
    return code;
}

// Only a salted hash of a code is kept, so the data files never hold a usable code.
QString codeHash(const QString &code, const QByteArray &salt)
{
    // SHA-256 over the salt followed by the code's UTF-8 bytes, in base64; the match is exact, so
    // a code typed in lowercase does not verify.
    return QString::fromLatin1(
        QCryptographicHash::hash(salt + code.toUtf8(), QCryptographicHash::Sha256).toBase64());
}

QByteArray headerValue(const QHttpServerRequest &request, const QByteArray &name)
{
    // Returns the first header whose name matches without regard to case; an absent header and an
    // empty one both give an empty array.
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
    // Only the media type before any parameter counts, so "application/json; charset=utf-8"
    // passes.
    const QByteArray type = headerValue(request, "content-type").split(';').first().trimmed();
    if (type.compare("application/json", Qt::CaseInsensitive) != 0)
        return false;
    // A body that is not a JSON object parses to an empty object and fails the size test; data
    // itself may be any JSON value, null included.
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
    // Returns false only for paths outside /functions/, leaving them to other handlers; every
    // other request is answered here and returns true.
    const QString path = request.url().path();
    if (!path.startsWith(functionsPath))
        return false;
    // E.g. "/functions/verifyYornServerCode" gives "verifyYornServerCode"; a further path segment
    // makes the lookup miss.
    const QString name = path.mid(functionsPath.size());
    using Function
        = void (FunctionsService::*)(const QString &, const QJsonValue &, QHttpServerResponder &);
    static const QHash<QString, Function> functions {
        {QStringLiteral("listYornServerUsers"), &FunctionsService::listServerUsers},
        {QStringLiteral("requestYornServerCode"), &FunctionsService::requestServerCode},
        {QStringLiteral("verifyYornServerCode"), &FunctionsService::verifyServerCode}};
    // An unknown name yields a null member pointer and the 404 page, before the request itself is
    // checked.
    const Function function = functions.value(name);
    if (!function) {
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
        // The token is the text after the seven characters of "Bearer "; the scheme is matched
        // case-sensitively.
        const IdTokens::Check check = authorization.startsWith("Bearer ")
            ? tokens.check(QString::fromLatin1(authorization.mid(7)))
            : IdTokens::Check();
        if (check.outcome != IdTokens::Check::Valid) {
            writeFailure(responder, StatusCode::Unauthorized, QStringLiteral("UNAUTHENTICATED"),
                unauthenticated);
            return true;
        }
        // The caller stays empty when no authorization header is sent.
        caller = check.uid;
    }
    (this->*function)(caller, data, responder);
    return true;
}

// The new entry replaces any earlier one for the same uid whole; the record and the flag at
// serverMembers, server, uid are written in one call.
bool FunctionsService::addServerMember(
    const QString &serverId, const QString &uid, const QJsonObject &member)
{
    QJsonObject servers = state.record(membersRecord);
    QJsonObject members = servers.value(serverId).toObject();
    members.insert(uid, member);
    servers.insert(serverId, members);
    // The database rules let a server's administrator read its members' profiles by this.
    return state.setRecordAndValue(membersRecord, servers, {membersRecord, serverId, uid}, true);
}

void FunctionsService::listServerUsers(
    const QString &caller, const QJsonValue &data, QHttpServerResponder &responder)
{
    // Only a signed-in caller who is the adminUid in serversData for the server may list it.
    if (caller.isEmpty()) {
        writeFailure(responder, StatusCode::Unauthorized, QStringLiteral("UNAUTHENTICATED"),
            unauthenticated);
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
    // Entries come from the record in key order, each with its uid added, so a stored
    // {"verified":true} is returned with a uid field beside it.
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

void FunctionsService::requestServerCode(
    const QString &caller, const QJsonValue &data, QHttpServerResponder &responder)
{
    // Checks run in this order: a caller with an account, a valid server id, a verified address, a
    // free server name.
    const AccountsService::Account account = AccountsService::account(state, caller);
    if (!account.exists) {
        writeFailure(responder, StatusCode::Unauthorized, QStringLiteral("UNAUTHENTICATED"),
            unauthenticated);
        return;
    }
    const QJsonValue serverId = data.toObject().value(QStringLiteral("serverId"));
    if (!isServerId(serverId)) {
        writeFailure(responder, StatusCode::BadRequest, QStringLiteral("INVALID_ARGUMENT"),
            QStringLiteral("Nome server non valido: usa 3-32 caratteri, lettere minuscole, numeri "
                           "o trattini."));
        return;
    }
    const QString server = serverId.toString();
    if (!account.emailVerified) {
        writeFailure(responder, StatusCode::BadRequest, QStringLiteral("FAILED_PRECONDITION"),
            QStringLiteral("Verifica prima l'indirizzo email dell'account."));
        return;
    }
    if (isTaken(server)) {
        writeFailure(responder, StatusCode::Conflict, QStringLiteral("ALREADY_EXISTS"),
            QStringLiteral("Il server %1 esiste già.").arg(server));
        return;
    }

    const QString code = newCode();
    // A code that never reached the outbox is not kept: the caller asks again.
    if (!state.appendToOutbox(
            QStringLiteral("To %1: the code for the server %2 is %3; it expires in %4 minutes.\n")
                .arg(account.email, server, code, QString::number(codeLifetime / 60)))) {
        writeFailure(responder, StatusCode::InternalServerError, QStringLiteral("INTERNAL"),
            QStringLiteral("Il codice non è stato inviato: riprova più tardi."));
        return;
    }
    // A fresh salt per code, so the same code gives a different hash each time.
    QByteArray salt(codeSaltBytes, Qt::Uninitialized);
    for (char &byte : salt)
        byte = char(QRandomGenerator::system()->bounded(256));
    // A new request replaces the caller's earlier code for the same server; a code that was
    // sent but not kept does not work.
    const bool kept = setPendingCode(caller, server,
        QJsonObject {{QStringLiteral("salt"), QString::fromLatin1(salt.toBase64())},
            {QStringLiteral("hash"), codeHash(code, salt)},
            {QStringLiteral("expiresAt"),
                QDateTime::currentMSecsSinceEpoch() + codeLifetime * 1000},
            {QStringLiteral("wrongTries"), 0}});
    if (!kept) {
        writeInternal(responder);
        return;
    }
    writeJson(responder,
        QJsonObject {{QStringLiteral("result"),
            QJsonObject {{QStringLiteral("serverId"), server},
                {QStringLiteral("expiresInSeconds"), codeLifetime}}}});
}

void FunctionsService::verifyServerCode(
    const QString &caller, const QJsonValue &data, QHttpServerResponder &responder)
{
    if (!AccountsService::account(state, caller).exists) {
        writeFailure(responder, StatusCode::Unauthorized, QStringLiteral("UNAUTHENTICATED"),
            unauthenticated);
        return;
    }
    const QJsonObject arguments = data.toObject();
    const QJsonValue serverId = arguments.value(QStringLiteral("serverId"));
    const QJsonValue typed = arguments.value(QStringLiteral("code"));
    if (!isServerId(serverId) || !typed.isString() || typed.toString().isEmpty()) {
        writeFailure(responder, StatusCode::BadRequest, QStringLiteral("INVALID_ARGUMENT"),
            QStringLiteral("Servono un nome server valido e il codice ricevuto."));
        return;
    }
    const QString server = serverId.toString();
    // An empty object means no code was requested, or it was dropped after expiry, a taken name,
    // exhausted tries or success.
    QJsonObject code = pendingCode(caller, server);
    if (code.isEmpty()) {
        writeFailure(responder, StatusCode::BadRequest, QStringLiteral("FAILED_PRECONDITION"),
            QStringLiteral("Nessun codice attivo per il server %1: richiedine uno nuovo.")
                .arg(server));
        return;
    }
    // A void code that could not be dropped is refused the same way the next time.
    if (QDateTime::currentMSecsSinceEpoch()
        >= qint64(code.value(QStringLiteral("expiresAt")).toDouble())) {
        setPendingCode(caller, server, QJsonObject());
        writeFailure(responder, StatusCode::BadRequest, QStringLiteral("FAILED_PRECONDITION"),
            QStringLiteral("Il codice è scaduto: richiedine uno nuovo."));
        return;
    }
    // Another account may have created the server since the code was sent.
    if (isTaken(server)) {
        setPendingCode(caller, server, QJsonObject());
        writeFailure(responder, StatusCode::Conflict, QStringLiteral("ALREADY_EXISTS"),
            QStringLiteral("Il server %1 esiste già.").arg(server));
        return;
    }
    const QByteArray salt
        = QByteArray::fromBase64(code.value(QStringLiteral("salt")).toString().toLatin1());
    if (codeHash(typed.toString(), salt) != code.value(QStringLiteral("hash")).toString()) {
        // The try that brings wrongTries to codeTries drops the code, so codeTries wrong codes are
        // allowed in all and the earlier ones report how many remain.
        const int wrongTries = code.value(QStringLiteral("wrongTries")).toInt() + 1;
        if (wrongTries >= codeTries) {
            setPendingCode(caller, server, QJsonObject());
            writeFailure(responder, StatusCode::BadRequest, QStringLiteral("INVALID_ARGUMENT"),
                QStringLiteral("Codice errato. Tentativi esauriti: richiedi un nuovo codice."));
            return;
        }
        code.insert(QStringLiteral("wrongTries"), wrongTries);
        // If the raised count cannot be saved the call answers INTERNAL instead of reporting a try
        // that was not recorded.
        if (!setPendingCode(caller, server, code)) {
            writeInternal(responder);
            return;
        }
        writeFailure(responder, StatusCode::BadRequest, QStringLiteral("INVALID_ARGUMENT"),
            QStringLiteral("Codice errato. Tentativi rimasti: %1.").arg(codeTries - wrongTries));
        return;
    }

    // Claims the server with the same two entries isTaken tests: the caller as adminUid and the
    // publicServers flag.
    if (!state.setValues({{{QStringLiteral("serversData"), server},
                              QJsonObject {{QStringLiteral("adminUid"), caller}}},
            {{QStringLiteral("publicServers"), server}, true}})) {
        writeInternal(responder);
        return;
    }
    // A code left behind is void: the server it names is taken.
    setPendingCode(caller, server, QJsonObject());
    writeJson(responder,
        QJsonObject {{QStringLiteral("result"),
            QJsonObject {
                {QStringLiteral("serverId"), server}, {QStringLiteral("adminUid"), caller}}}});
}

// A server counts as taken when either its serversData entry or its publicServers flag exists.
bool FunctionsService::isTaken(const QString &serverId) const
{
    return !state.value({QStringLiteral("serversData"), serverId}).isNull()
        || !state.value({QStringLiteral("publicServers"), serverId}).isNull();
}

// Empty when the caller has no code for this server.
QJsonObject FunctionsService::pendingCode(const QString &caller, const QString &serverId) const
{
    return state.record(codesRecord).value(caller).toObject().value(serverId).toObject();
}

bool FunctionsService::setPendingCode(
    const QString &caller, const QString &serverId, const QJsonObject &code)
{
    // An empty code removes the entry, and a caller left with no codes is removed too, so this
    // path leaves no empty objects behind.
    QJsonObject callers = state.record(codesRecord);
    QJsonObject codes = callers.value(caller).toObject();
    if (code.isEmpty())
        codes.remove(serverId);
    else
        codes.insert(serverId, code);
    if (codes.isEmpty())
        callers.remove(caller);
    else
        callers.insert(caller, codes);
    return state.setRecord(codesRecord, callers);
}
