/*
 * Answers the accounts REST routes and the emulator's verification-link routes, and returns false
 * for any other path so that another service can take it. Both kinds of route share one
 * StandInState record, "accounts". Its "users" object maps each localId to a stored user, and its
 * "oobCodes" array holds the verification links that have not been opened yet. Every change reads
 * the whole record, edits a copy and writes it back with setRecord; when that write fails, the
 * request gets a 500 and nothing is acknowledged. Passwords are kept only as a salted
 * PBKDF2-SHA256 hash. Id tokens come from IdTokens, and an error's code in the answer becomes the
 * HTTP status in writeAnswer.
 */
#include "accountsservice.h"

#include "idtokens.h"
#include "standinstate.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

// Name of the single state record; each read and write in this file goes through it.
const QString record = QStringLiteral("accounts");
// The operation follows the colon: "/v1/accounts:lookup" leaves "lookup" at the cut in handle.
const QString accountsPath = QStringLiteral("/v1/accounts:");
const QString actionPath = QStringLiteral("/emulator/action");
// Any one project segment matches: ".../projects/demo/oobCodes" does, ".../projects/a/b/oobCodes"
// does not.
const QRegularExpression oobCodesPath(QStringLiteral("^/emulator/v1/projects/[^/]+/oobCodes$"));

const int minimumPasswordLength = 6;
// Enough for a local stand-in, and quick: tests sign up and in by the hundred.
const int hashIterations = 10000;
const int saltBytes = 16;
// SHA-256's digest length, so PBKDF2 needs a single output block.
const int hashBytes = 32;

// Builds {"error":{code,message,errors:[{message,domain,reason}],status}}; writeAnswer later sends
// the code as the HTTP status.
QJsonObject errorBody(
    int code, const QString &message, const QString &reason, const QString &status = QString())
{
    QJsonObject error {{QStringLiteral("code"), code}, {QStringLiteral("message"), message},
        {QStringLiteral("errors"),
            QJsonArray {QJsonObject {{QStringLiteral("message"), message},
                {QStringLiteral("domain"), QStringLiteral("global")},
                {QStringLiteral("reason"), reason}}}}};
    // Bodies from failure() pass no status, so the field is left out.
    if (!status.isEmpty())
        error.insert(QStringLiteral("status"), status);
    return QJsonObject {{QStringLiteral("error"), error}};
}

// The message is the machine-readable code a client checks, such as "EMAIL_EXISTS".
QJsonObject failure(const QString &message)
{
    return errorBody(400, message, QStringLiteral("invalid"));
}

// A change that could not be saved: nothing of it is kept, nothing acknowledged.
QJsonObject notSaved()
{
    return errorBody(500, QStringLiteral("INTERNAL_ERROR : the change could not be saved"),
        QStringLiteral("backendError"), QStringLiteral("INTERNAL"));
}

QJsonObject notFound()
{
    return errorBody(
        404, QStringLiteral("Not Found"), QStringLiteral("notFound"), QStringLiteral("NOT_FOUND"));
}

QString randomText(int length)
{
    // The array holds 63 chars with the terminating NUL; bounded(62) draws indexes 0 to 61, so the
    // NUL is never picked.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString text;
    text.reserve(length);
    for (int index = 0; index < length; ++index)
        text.append(QLatin1Char(alphabet[QRandomGenerator::system()->bounded(62)]));
    return text;
}

QByteArray randomBytes(int count)
{
    // Each byte is overwritten below, so the buffer starts uninitialized.
    QByteArray bytes(count, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

QByteArray passwordHash(const QString &password, const QByteArray &salt, int iterations)
{
    // The iteration count is a parameter so that a stored user is checked with the count it was
    // hashed with.
    return QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, hashBytes);
}

// Takes as long for a near miss as for a wrong first byte.
bool sameBytes(const QByteArray &first, const QByteArray &second)
{
    // Differing lengths return at once, before any byte is compared.
    if (first.size() != second.size())
        return false;
    // Every XOR is ORed in, so one differing bit anywhere survives: 0x41 against 0x43 leaves 0x02,
    // and the result is false.
    char difference = 0;
    for (int index = 0; index < first.size(); ++index)
        difference |= char(first.at(index) ^ second.at(index));
    return difference == 0;
}

bool passwordMatches(const QJsonObject &user, const QString &password)
{
    const QByteArray salt
        = QByteArray::fromBase64(user.value(QStringLiteral("salt")).toString().toLatin1());
    const QByteArray stored
        = QByteArray::fromBase64(user.value(QStringLiteral("passwordHash")).toString().toLatin1());
    // A user object without "hashIterations", such as an empty one, gives 0, and the check below
    // fails without hashing.
    const int iterations = user.value(QStringLiteral("hashIterations")).toInt();
    return iterations > 0 && sameBytes(passwordHash(password, salt, iterations), stored);
}

// The emulator's test of an address: one '@' with something on either side.
bool isValidEmail(const QString &email)
{
    // "a@b" passes, while "a@b@c", "@b" and "a@" fail; nothing else about the address is checked.
    return email.count(QLatin1Char('@')) == 1 && !email.startsWith(QLatin1Char('@'))
        && !email.endsWith(QLatin1Char('@'));
}

QString canonicalEmail(const QString &email)
{
    return email.toLower();
}

QString nowMilliseconds()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

QJsonObject publicUserInfo(const QString &localId, const QJsonObject &user)
{
    // The copy kept for the caller leaves out salt, passwordHash and hashIterations; the only
    // provider listed is "password", with the address as each of its ids.
    const QString email = user.value(QStringLiteral("email")).toString();
    return QJsonObject {{QStringLiteral("localId"), localId}, {QStringLiteral("email"), email},
        {QStringLiteral("emailVerified"), user.value(QStringLiteral("emailVerified")).toBool()},
        {QStringLiteral("passwordUpdatedAt"), user.value(QStringLiteral("passwordUpdatedAt"))},
        {QStringLiteral("providerUserInfo"),
            QJsonArray {QJsonObject {{QStringLiteral("providerId"), QStringLiteral("password")},
                {QStringLiteral("email"), email}, {QStringLiteral("federatedId"), email},
                {QStringLiteral("rawId"), email}}}},
        {QStringLiteral("validSince"), user.value(QStringLiteral("validSince"))},
        {QStringLiteral("lastLoginAt"), user.value(QStringLiteral("lastLoginAt"))},
        {QStringLiteral("createdAt"), user.value(QStringLiteral("createdAt"))}};
}

void writeAnswer(QHttpServerResponder &responder, const QJsonObject &answer)
{
    // Answers without an "error" member fall back to 200; failure() bodies give 400 and notSaved()
    // gives 500.
    const int code
        = answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toInt(200);
    writeJson(responder, answer, QHttpServerResponder::StatusCode(code));
}

} // namespace

// State and tokens are held by reference, so both must outlive the service.
AccountsService::AccountsService(StandInState &state, const IdTokens &tokens, const QString &apiKey)
    : state(state)
    , tokens(tokens)
    , apiKey(apiKey)
{ }

bool AccountsService::handle(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
    const QString path = request.url().path();
    const bool isGet = request.method() == QHttpServerRequest::Method::Get;
    // The emulator routes come first and need no API key; any method but GET gets a 404 on them.
    if (oobCodesPath.match(path).hasMatch()) {
        if (isGet)
            listOobCodes(responder);
        else
            writeAnswer(responder, notFound());
        return true;
    }
    if (path == actionPath) {
        if (isGet)
            openLink(request, responder);
        else
            writeAnswer(responder, notFound());
        return true;
    }
    if (!path.startsWith(accountsPath))
        return false;

    const QString operation = path.mid(accountsPath.size());
    static const QStringList operations {QStringLiteral("signUp"),
        QStringLiteral("signInWithPassword"), QStringLiteral("sendOobCode"),
        QStringLiteral("lookup")};
    // Unknown operations and non-POST requests get a 404 before the key is even looked at.
    if (!operations.contains(operation) || request.method() != QHttpServerRequest::Method::Post) {
        writeAnswer(responder, notFound());
        return true;
    }

    // An absent or empty key gets 403, while a present but different key gets 400.
    const QString key
        = QUrlQuery(request.url()).queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded);
    if (key.isEmpty()) {
        writeAnswer(responder,
            errorBody(403, QStringLiteral("The request is missing a valid API key."),
                QStringLiteral("forbidden"), QStringLiteral("PERMISSION_DENIED")));
        return true;
    }
    if (key != apiKey) {
        writeAnswer(responder,
            errorBody(400, QStringLiteral("API key not valid. Please pass a valid API key."),
                QStringLiteral("badRequest"), QStringLiteral("INVALID_ARGUMENT")));
        return true;
    }

    // The body is parsed only once the key passes; an empty body, an array or malformed JSON all
    // give the parse error.
    const QJsonDocument document = QJsonDocument::fromJson(request.body());
    if (!document.isObject()) {
        writeAnswer(responder,
            errorBody(400, QStringLiteral("Invalid JSON payload received."),
                QStringLiteral("parseError"), QStringLiteral("INVALID_ARGUMENT")));
        return true;
    }
    const QJsonObject body = document.object();
    if (operation == QStringLiteral("signUp")) {
        writeAnswer(responder, signUp(body));
    } else if (operation == QStringLiteral("signInWithPassword")) {
        writeAnswer(responder, signInWithPassword(body));
    } else if (operation == QStringLiteral("sendOobCode")) {
        const QUrl url = request.url();
        writeAnswer(responder,
            sendOobCode(body, QStringLiteral("https://%1:%2").arg(url.host()).arg(url.port(443))));
    } else {
        writeAnswer(responder, lookup(body));
    }
    return true;
}

QJsonObject AccountsService::signUp(const QJsonObject &body)
{
    const QString email = body.value(QStringLiteral("email")).toString();
    const QString password = body.value(QStringLiteral("password")).toString();
    // The emulator's order of checks; the same body meets the same refusal on both.
    if (email.isEmpty())
        return failure(
            password.isEmpty() ? QStringLiteral("INVALID_EMAIL") : QStringLiteral("MISSING_EMAIL"));
    if (password.isEmpty())
        return failure(QStringLiteral("MISSING_PASSWORD"));
    if (!isValidEmail(email))
        return failure(QStringLiteral("INVALID_EMAIL"));
    const QString canonical = canonicalEmail(email);
    // The duplicate check comes before the length check, so an existing address with a 3-character
    // password gets EMAIL_EXISTS.
    if (!accountWithEmail(state, canonical).isEmpty())
        return failure(QStringLiteral("EMAIL_EXISTS"));
    // The length counts UTF-16 units, as QString::size does.
    if (password.size() < minimumPasswordLength)
        return failure(QStringLiteral("WEAK_PASSWORD : Password should be at least %1 characters")
                           .arg(minimumPasswordLength));

    // Each account gets its own salt, so equal passwords store different hashes.
    const QByteArray salt = randomBytes(saltBytes);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString localId = randomText(28);
    // passwordUpdatedAt is stored as a number and the other times as strings; validSince is in
    // seconds, the others in milliseconds.
    const bool stored = storeUser(localId,
        QJsonObject {{QStringLiteral("email"), canonical}, {QStringLiteral("emailVerified"), false},
            {QStringLiteral("salt"), QString::fromLatin1(salt.toBase64())},
            {QStringLiteral("passwordHash"),
                QString::fromLatin1(passwordHash(password, salt, hashIterations).toBase64())},
            {QStringLiteral("hashIterations"), hashIterations},
            {QStringLiteral("passwordUpdatedAt"), now.toMSecsSinceEpoch()},
            {QStringLiteral("validSince"), QString::number(now.toSecsSinceEpoch())},
            {QStringLiteral("createdAt"), QString::number(now.toMSecsSinceEpoch())},
            {QStringLiteral("lastLoginAt"), QString::number(now.toMSecsSinceEpoch())}});
    // No tokens are issued for an account that was not saved.
    if (!stored)
        return notSaved();

    QJsonObject answer {
        {QStringLiteral("kind"), QStringLiteral("identitytoolkit#SignupNewUserResponse")},
        {QStringLiteral("localId"), localId}, {QStringLiteral("email"), canonical}};
    const QJsonObject issued = tokensFor(localId, canonical);
    // Merges idToken, refreshToken and expiresIn into the answer.
    for (auto member = issued.begin(); member != issued.end(); ++member)
        answer.insert(member.key(), member.value());
    return answer;
}

QJsonObject AccountsService::signInWithPassword(const QJsonObject &body)
{
    // A missing or non-string email gives MISSING_EMAIL; an empty string passes here and then
    // fails as INVALID_EMAIL.
    if (!body.value(QStringLiteral("email")).isString())
        return failure(QStringLiteral("MISSING_EMAIL"));
    const QString email = body.value(QStringLiteral("email")).toString();
    const QString password = body.value(QStringLiteral("password")).toString();
    if (!isValidEmail(email))
        return failure(QStringLiteral("INVALID_EMAIL"));
    if (password.isEmpty())
        return failure(QStringLiteral("MISSING_PASSWORD"));

    // One answer for an unknown address and a wrong password, as with e-mail enumeration
    // protection, which new projects have on.
    const QString canonical = canonicalEmail(email);
    const QString localId = accountWithEmail(state, canonical);
    // For an unknown address the id is empty and the lookup yields an empty object, but the
    // short-circuit below never hashes it.
    QJsonObject user = users().value(localId).toObject();
    if (localId.isEmpty() || !passwordMatches(user, password))
        return failure(QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    // The login time is saved before any token is issued; if that save fails, the answer is a 500
    // with no tokens.
    user.insert(QStringLiteral("lastLoginAt"), nowMilliseconds());
    if (!storeUser(localId, user))
        return notSaved();

    QJsonObject answer {
        {QStringLiteral("kind"), QStringLiteral("identitytoolkit#VerifyPasswordResponse")},
        {QStringLiteral("registered"), true}, {QStringLiteral("localId"), localId},
        {QStringLiteral("email"), canonical}};
    const QJsonObject issued = tokensFor(localId, canonical);
    for (auto member = issued.begin(); member != issued.end(); ++member)
        answer.insert(member.key(), member.value());
    return answer;
}

QJsonObject AccountsService::sendOobCode(const QJsonObject &body, const QString &origin)
{
    const QString requestType = body.value(QStringLiteral("requestType")).toString();
    if (requestType.isEmpty())
        return failure(QStringLiteral("MISSING_REQ_TYPE"));
    // VERIFY_EMAIL is the only type served; an empty type is told apart as MISSING_REQ_TYPE.
    if (requestType != QStringLiteral("VERIFY_EMAIL"))
        return failure(QStringLiteral("INVALID_REQ_TYPE"));
    QString error;
    // Token checks run only after the request type passes; on refusal, error holds
    // INVALID_ID_TOKEN or USER_NOT_FOUND.
    const QString localId = accountOf(body.value(QStringLiteral("idToken")), error);
    if (localId.isEmpty())
        return failure(error);

    const QString email
        = users().value(localId).toObject().value(QStringLiteral("email")).toString();
    const QString oobCode = randomText(50);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("mode"), QStringLiteral("verifyEmail"));
    query.addQueryItem(QStringLiteral("lang"), QStringLiteral("en"));
    query.addQueryItem(QStringLiteral("oobCode"), oobCode);
    query.addQueryItem(QStringLiteral("apiKey"), apiKey);
    // The link points back at this service's own /emulator/action route, which openLink answers.
    QUrl link(origin + actionPath);
    link.setQuery(query);
    const QString linkText = link.toString(QUrl::FullyEncoded);

    // A link that was never delivered must not count as sent.
    if (!state.appendToOutbox(
            QStringLiteral("To verify the email address %1, follow this link: %2\n")
                .arg(email, linkText)))
        return errorBody(500, QStringLiteral("INTERNAL_ERROR : the email could not be sent"),
            QStringLiteral("backendError"), QStringLiteral("INTERNAL"));

    QJsonObject accounts = state.record(record);
    QJsonArray oobCodes = accounts.value(QStringLiteral("oobCodes")).toArray();
    // Each send appends a new entry, so earlier links for the same address stay open as well.
    oobCodes.append(
        QJsonObject {{QStringLiteral("email"), email}, {QStringLiteral("requestType"), requestType},
            {QStringLiteral("oobCode"), oobCode}, {QStringLiteral("oobLink"), linkText}});
    accounts.insert(QStringLiteral("oobCodes"), oobCodes);
    if (!state.setRecord(record, accounts))
        return notSaved();
    return QJsonObject {
        {QStringLiteral("kind"), QStringLiteral("identitytoolkit#GetOobConfirmationCodeResponse")},
        {QStringLiteral("email"), email}};
}

QJsonObject AccountsService::lookup(const QJsonObject &body) const
{
    // A missing or empty token is named MISSING_ID_TOKEN before the token is checked.
    if (body.value(QStringLiteral("idToken")).toString().isEmpty())
        return failure(QStringLiteral("MISSING_ID_TOKEN"));
    QString error;
    const QString localId = accountOf(body.value(QStringLiteral("idToken")), error);
    if (localId.isEmpty())
        return failure(error);
    return QJsonObject {
        {QStringLiteral("kind"), QStringLiteral("identitytoolkit#GetAccountInfoResponse")},
        {QStringLiteral("users"),
            QJsonArray {publicUserInfo(localId, users().value(localId).toObject())}}};
}

void AccountsService::listOobCodes(QHttpServerResponder &responder) const
{
    // When no code has been sent yet, the array is empty rather than absent.
    writeJson(responder,
        QJsonObject {{QStringLiteral("oobCodes"),
            state.record(record).value(QStringLiteral("oobCodes")).toArray()}});
}

void AccountsService::openLink(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
    const QUrlQuery query(request.url());
    const QString oobCode = query.queryItemValue(QStringLiteral("oobCode"), QUrl::FullyDecoded);
    // Any other mode leaves the loop below unrun, and the request gets the expired-link answer.
    const bool verifyEmail
        = query.queryItemValue(QStringLiteral("mode")) == QStringLiteral("verifyEmail");
    QJsonObject accounts = state.record(record);
    QJsonArray oobCodes = accounts.value(QStringLiteral("oobCodes")).toArray();
    for (int index = 0; verifyEmail && index < oobCodes.size(); ++index) {
        const QJsonObject entry = oobCodes.at(index).toObject();
        // The first entry with a matching code is taken.
        if (entry.value(QStringLiteral("oobCode")).toString() != oobCode)
            continue;
        const QString email = entry.value(QStringLiteral("email")).toString();
        // Removing the entry means a second opening of the same link reaches the expired answer.
        oobCodes.removeAt(index);
        accounts.insert(QStringLiteral("oobCodes"), oobCodes);
        // The link is used up and the address verified in one change, or neither.
        const QString localId = accountWithEmail(state, email);
        // An account that is gone still has its link used up; only the removal is saved.
        if (!localId.isEmpty()) {
            // The user is edited inside the same record copy rather than through storeUser, so one
            // setRecord saves both changes.
            QJsonObject all = accounts.value(QStringLiteral("users")).toObject();
            QJsonObject user = all.value(localId).toObject();
            user.insert(QStringLiteral("emailVerified"), true);
            all.insert(localId, user);
            accounts.insert(QStringLiteral("users"), all);
        }
        // On failure neither the removal nor the verification is kept.
        if (!state.setRecord(record, accounts)) {
            writeAnswer(responder, notSaved());
            return;
        }
        writeJson(responder,
            QJsonObject {{QStringLiteral("authEmulator"),
                QJsonObject {{QStringLiteral("success"),
                                 QStringLiteral("The email has been successfully verified.")},
                    {QStringLiteral("email"), email}}}});
        return;
    }
    // An unknown or used code, or a wrong mode, ends here with a 400.
    writeJson(responder,
        QJsonObject {{QStringLiteral("authEmulator"),
            QJsonObject {{QStringLiteral("error"),
                             QStringLiteral("Your request to verify your email has expired "
                                            "or the link has already been used.")},
                {QStringLiteral("instructions"),
                    QStringLiteral("Try verifying your email again.")}}}},
        QHttpServerResponder::StatusCode::BadRequest);
}

QJsonObject AccountsService::tokensFor(const QString &localId, const QString &email) const
{
    return QJsonObject {{QStringLiteral("idToken"), tokens.issue(localId, email)},
        {QStringLiteral("refreshToken"), randomText(64)},
        {QStringLiteral("expiresIn"), QString::number(tokens.lifetimeSeconds())}};
}

QString AccountsService::accountOf(const QJsonValue &idToken, QString &error) const
{
    // A missing or non-string token becomes an empty string, which the check refuses.
    const IdTokens::Check check = tokens.check(idToken.toString());
    // The service gives no hint whether a refused token was forged or only old.
    if (check.outcome != IdTokens::Check::Valid) {
        error = QStringLiteral("INVALID_ID_TOKEN");
        return QString();
    }
    // A token can be valid for an account that no longer exists.
    if (!users().contains(check.uid)) {
        error = QStringLiteral("USER_NOT_FOUND");
        return QString();
    }
    return check.uid;
}

QString AccountsService::accountWithEmail(const StandInState &state, const QString &email)
{
    const QJsonObject all = storedUsers(state);
    // A linear scan that returns the first match; the comparison is exact, so callers pass the
    // lower-cased form.
    for (auto user = all.begin(); user != all.end(); ++user) {
        if (user.value().toObject().value(QStringLiteral("email")).toString() == email)
            return user.key();
    }
    return QString();
}

QJsonObject AccountsService::users() const
{
    // Returns a fresh copy of the users on every call, so editing it changes nothing stored.
    return storedUsers(state);
}

QJsonObject AccountsService::storedUsers(const StandInState &state)
{
    // A missing record or a missing "users" member gives an empty object.
    return state.record(record).value(QStringLiteral("users")).toObject();
}

AccountsService::Account AccountsService::account(const StandInState &state, const QString &localId)
{
    const QJsonValue user = storedUsers(state).value(localId);
    // An unknown id yields the default Account, with exists false.
    if (!user.isObject())
        return {};
    return {true, user.toObject().value(QStringLiteral("email")).toString(),
        user.toObject().value(QStringLiteral("emailVerified")).toBool()};
}

bool AccountsService::storeUser(const QString &localId, const QJsonObject &user)
{
    // Rewrites the whole record, and the user object given replaces the stored one entirely.
    QJsonObject accounts = state.record(record);
    QJsonObject all = accounts.value(QStringLiteral("users")).toObject();
    all.insert(localId, user);
    accounts.insert(QStringLiteral("users"), all);
    return state.setRecord(record, accounts);
}
