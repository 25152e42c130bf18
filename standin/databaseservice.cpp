/*
 * Serves the database's REST requests. handle checks the path's keys, takes the caller from an
 * auth query item, and parses and bounds the body of a PUT or POST. It then asks the rules against
 * the whole current tree, and only after that reads or writes the state. A POST's new key is
 * appended before the rules check, so the rules judge the child's path; a write is answered only
 * after setValue succeeds. Every refusal is a JSON {"error": ...} object with its status.
 */
#include "databaseservice.h"

#include "databasevalues.h"
#include "standinstate.h"

#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

using StatusCode = QHttpServerResponder::StatusCode;

const QString jsonEnding = QStringLiteral(".json");

void writeError(QHttpServerResponder &responder, const QString &message, StatusCode status)
{
    writeJson(responder, QJsonObject {{QStringLiteral("error"), message}}, status);
}

bool parseBody(const QByteArray &body, QJsonValue &value)
{
    QJsonParseError error;
    // The body is wrapped in brackets so that a bare value such as 5 parses too; "1,2" gives two
    // elements and an empty body none, and both are refused.
    const QJsonDocument document = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return false;
    value = document.array().first();
    return true;
}

// The keys of the path, percent-decoded; false when one is no valid key or the path is too
// deep.
bool pathKeys(const QHttpServerRequest &request, QStringList &keys)
{
    // The path is split before it is decoded, so a %2F inside a piece becomes a "/" in the key,
    // which isValidKey refuses.
    const QString encodedPath = request.url().path(QUrl::FullyEncoded).chopped(jsonEnding.size());
    // Empty pieces are skipped: "/a//b.json" gives [a, b], and "/.json" gives no keys, meaning the
    // root.
    const QStringList pieces = encodedPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        const QString key = QString::fromUtf8(QByteArray::fromPercentEncoding(piece.toUtf8()));
        if (!DatabaseValues::isValidKey(key))
            return false;
        keys.append(key);
    }
    return keys.size() <= DatabaseValues::maximumDepth;
}

} // namespace

DatabaseService::DatabaseService(StandInState &state, AuthCheck authCheck)
    : state(state)
    , authCheck(std::move(authCheck))
{ }

bool DatabaseService::isDatabaseRequest(const QHttpServerRequest &request)
{
    return request.url().path(QUrl::FullyEncoded).endsWith(jsonEnding);
}

bool DatabaseService::handle(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
    if (!isDatabaseRequest(request))
        return false;

    QStringList keys;
    if (!pathKeys(request, keys)) {
        writeError(responder, QStringLiteral("Invalid path: Invalid token in path"),
            StatusCode::BadRequest);
        return true;
    }

    DatabaseRules::Account account;
    const QUrlQuery query(request.url());
    // Without an auth item the account stays nobody. An item with an empty value is still passed
    // to authCheck.
    if (query.hasQueryItem(QStringLiteral("auth"))) {
        const Caller caller
            = authCheck(query.queryItemValue(QStringLiteral("auth"), QUrl::FullyDecoded));
        if (!caller.refusal.isEmpty()) {
            writeError(responder, caller.refusal, StatusCode::Unauthorized);
            return true;
        }
        account = {caller.uid, caller.email};
    }

    const QHttpServerRequest::Method method = request.method();
    QJsonValue body;
    if (method == QHttpServerRequest::Method::Put || method == QHttpServerRequest::Method::Post) {
        if (!parseBody(request.body(), body)) {
            writeError(responder,
                QStringLiteral("Invalid data; couldn't parse JSON object, array, or value."),
                StatusCode::BadRequest);
            return true;
        }
        // A POST's body lands under a new key one level deeper, so for POST on /a/b.json the depth
        // is 3.
        const int depth = int(keys.size()) + (method == QHttpServerRequest::Method::Post ? 1 : 0);
        if (!DatabaseValues::fitsBelow(body, depth)) {
            writeError(responder,
                QStringLiteral("Invalid data; couldn't parse JSON object. Are you sending a JSON "
                               "object with valid key names?"),
                StatusCode::BadRequest);
            return true;
        }
    } else if (method != QHttpServerRequest::Method::Get
        && method != QHttpServerRequest::Method::Delete) {
        writeError(responder, QStringLiteral("Method not allowed."), StatusCode::MethodNotAllowed);
        // A GET or DELETE body is never read, and body stays undefined; canWrite receives that for
        // a DELETE.
        return true;
    }

    // A push is a write at the new child's path.
    if (method == QHttpServerRequest::Method::Post)
        keys.append(pushKeys.next());
    // The empty key list fetches the whole tree; the rules see it exactly as it stands before this
    // write.
    const QJsonValue tree = state.value({});
    const bool allowed = method == QHttpServerRequest::Method::Get
        ? rules.canRead(keys, account, tree)
        : rules.canWrite(keys, account, tree, body);
    if (!allowed) {
        writeError(responder, QStringLiteral("Permission denied"), StatusCode::Unauthorized);
        return true;
    }

    if (method == QHttpServerRequest::Method::Get) {
        // The value is answered in its answered form, so dense index-keyed objects come back as
        // arrays.
        writeJson(responder, DatabaseValues::answeredForm(state.value(keys)));
        return true;
    }
    // Nothing is acknowledged that is not on disk.
    if (!state.setValue(keys, method == QHttpServerRequest::Method::Delete ? QJsonValue() : body)) {
        writeError(
            responder, QStringLiteral("Internal server error."), StatusCode::InternalServerError);
        return true;
    }
    switch (method) {
    case QHttpServerRequest::Method::Delete:
        writeJson(responder, QJsonValue());
        break;
    case QHttpServerRequest::Method::Post:
        // The answer names the key that was generated for the push.
        writeJson(responder, QJsonObject {{QStringLiteral("name"), keys.last()}});
        break;
    default:
        // A PUT is answered with the value read back from the state, not with the body as it was
        // sent.
        writeJson(responder, DatabaseValues::answeredForm(state.value(keys)));
        break;
    }
    return true;
}
