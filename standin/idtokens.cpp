/*
 * Issues and checks compact three-part tokens. issue encodes the header and payload JSON as
 * base64url, joins them with a dot and appends an HMAC-SHA256 signature of that joined text. check
 * recomputes the signature over everything before the last dot and reads the payload only after
 * the signatures match.
 */
#include "idtokens.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>

namespace {

// Base64url with no '=' padding, so no part of a token holds '+', '/' or '='.
const auto base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray signature(const QByteArray &secret, const QByteArray &signedPart)
{
    return QMessageAuthenticationCode::hash(signedPart, secret, QCryptographicHash::Sha256)
        .toBase64(base64Url);
}

} // namespace

IdTokens::IdTokens(QByteArray secret)
    : secret(std::move(secret))
{ }

QString IdTokens::issue(const QString &uid, const QString &email) const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QJsonObject header {{"alg", "HS256"}, {"typ", "JWT"}};
    const QJsonObject payload {
        {"user_id", uid}, {"email", email}, {"iat", now}, {"exp", now + lifetime}};
    const QByteArray signedPart
        = QJsonDocument(header).toJson(QJsonDocument::Compact).toBase64(base64Url) + '.'
        + QJsonDocument(payload).toJson(QJsonDocument::Compact).toBase64(base64Url);
    return QString::fromLatin1(signedPart + '.' + signature(secret, signedPart));
}

IdTokens::Check IdTokens::check(const QString &token) const
{
    Check result;
    const QByteArray text = token.toLatin1();
    const int lastDot = text.lastIndexOf('.');
    // A token needs exactly two dots; with more or fewer it stays Unparsable.
    if (lastDot < 0 || text.count('.') != 2)
        return result;
    const QByteArray signedPart = text.left(lastDot);
    if (signature(secret, signedPart) != text.mid(lastDot + 1))
        return result;
    const QByteArray payloadText
        = QByteArray::fromBase64(signedPart.mid(signedPart.indexOf('.') + 1), base64Url);
    const QJsonObject payload = QJsonDocument::fromJson(payloadText).object();
    result.uid = payload.value("user_id").toString();
    result.email = payload.value("email").toString();
    // A correctly signed token without user_id is still Unparsable, not Expired.
    if (result.uid.isEmpty())
        return result;
    // Expired once the clock reaches exp: a token issued at 1000 with lifetime 3600 is Valid at
    // 4599 and Expired at 4600.
    result.outcome = QDateTime::currentSecsSinceEpoch() >= payload.value("exp").toInteger()
        ? Check::Expired
        : Check::Valid;
    return result;
}
