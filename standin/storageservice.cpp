/*
 * Imitates the hosted file storage's upload and download routes under /v0/b/<bucket>/o. An upload
 * is checked for a valid bearer token and against the storage rules. store() then writes the
 * bytes, into the data folder or, in memory, into objects, and records the object's metadata in
 * the "storage" record, keyed by bucket and then by object name. A download finds that metadata,
 * requires one of its download tokens, and returns either the metadata or, with alt=media, the
 * bytes. Object files are named by a digest of bucket and name, never by the name itself.
 */
#include "storageservice.h"

#include "bodylimits.h"
#include "idtokens.h"
#include "standinstate.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHttpServerRequest>
#include <QSaveFile>
#include <QUrlQuery>
#include <QUuid>

namespace {

using StatusCode = QHttpServerResponder::StatusCode;

// The key of the service record in the state; storageFolder names the subfolder of the data
// folder. Both are "storage".
const QString record = QStringLiteral("storage");
const QString storageFolder = QStringLiteral("storage");

// Errors take the shape {"error":{"code":<status number>,"message":<text>}}, with the same status
// on the response.
void writeFailure(QHttpServerResponder &responder, StatusCode status, const QString &message)
{
    writeJson(responder,
        QJsonObject {{QStringLiteral("error"),
            QJsonObject {
                {QStringLiteral("code"), int(status)}, {QStringLiteral("message"), message}}}},
        status);
}

QString decoded(const QString &piece)
{
    // Percent-decodes one path piece as UTF-8, so "tripImages%2Fa.jpg" becomes "tripImages/a.jpg".
    return QString::fromUtf8(QByteArray::fromPercentEncoding(piece.toUtf8()));
}

// Object names come from the request: a digest keeps "../" and the like out of the path.
QString objectFile(const QString &bucket, const QString &name)
{
    // Bucket and name are joined by a newline and hashed; the hex form is 64 characters of 0-9 and
    // a-f.
    return QString::fromLatin1(QCryptographicHash::hash(
        (bucket + QLatin1Char('\n') + name).toUtf8(), QCryptographicHash::Sha256)
                                   .toHex());
}

QString fileNamePart(const QString &name)
{
    // The text after the last slash, or the whole name when it has none: "tripImages/a.jpg" gives
    // "a.jpg".
    return name.section(QLatin1Char('/'), -1);
}

// What the hosted service answers when the storage rules refuse a request.
const QString rulesRefusal = QStringLiteral("Permission denied. Could not perform this operation");

// The policy of storage.rules: a signed-in account only adds new JPEG pictures of at most
// 10 MiB, directly under tripImages/ and named after its own account id as the console names
// them; nothing is ever replaced.
bool rulesAllowUpload(const QString &uid, const QString &name, const QByteArray &contentType,
    qsizetype size, bool exists)
{
    static const QString folder = QStringLiteral("tripImages/");
    // Only the first 12 characters of the uid count: for uid "abcdefghijklmnop" the name must
    // start with "tripImages/yorn_abcdefghijkl_".
    const QString ownPrefix = folder + QStringLiteral("yorn_") + uid.left(12) + QLatin1Char('_');
    // The rest of the name after tripImages/ may hold no further slash, so subfolders are refused;
    // the content type must be exactly image/jpeg.
    return !uid.isEmpty() && !exists && name.startsWith(ownPrefix)
        && !name.mid(folder.size()).contains(QLatin1Char('/')) && contentType == "image/jpeg"
        && size <= BodyLimits::storageUpload;
}

} // namespace

StorageService::StorageService(StandInState &state, const IdTokens &tokens)
    : state(state)
    , tokens(tokens)
{ }

bool StorageService::handle(const QHttpServerRequest &request, QHttpServerResponder &responder)
{
    // "", "v0", "b", bucket, "o"[, object]
    const QString path = request.url().path(QUrl::FullyEncoded);
    // Every other path under /v0/b/ is claimed here and answered 400 when its shape or method does
    // not fit.
    if (!path.startsWith(QStringLiteral("/v0/b/")))
        return false;
    const QStringList pieces = path.split(QLatin1Char('/'));
    const bool isObjects = pieces.size() >= 5 && pieces.at(4) == QStringLiteral("o");
    const QString bucket = decoded(pieces.value(3));
    if (isObjects && pieces.size() == 5 && request.method() == QHttpServerRequest::Method::Post)
        upload(request, bucket, responder);
    else if (isObjects && pieces.size() == 6 && request.method() == QHttpServerRequest::Method::Get)
        download(request, bucket, decoded(pieces.at(5)), responder);
    else
        writeFailure(
            responder, StatusCode::BadRequest, QStringLiteral("Invalid HTTP method/URL pair."));
    return true;
}

QJsonObject StorageService::store(
    const QString &bucket, const QString &name, const QByteArray &bytes, const QString &contentType)
{
    const QString file = objectFile(bucket, name);
    const QString stored = storageFolder + QLatin1Char('/') + file;
    QByteArray earlier;
    bool existed = false;
    // With a data folder, the old bytes are read first so they can be put back if the metadata
    // cannot be saved; the new bytes are written before the metadata.
    if (!state.dataFolder().isEmpty()) {
        QDir().mkpath(state.dataFolder() + QLatin1Char('/') + storageFolder);
        QFile previous(state.dataFolder() + QLatin1Char('/') + stored);
        existed = previous.open(QIODevice::ReadOnly);
        if (existed)
            earlier = previous.readAll();
        if (!state.writeFile(stored, bytes))
            return QJsonObject();
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The generation is the time in microseconds, milliseconds times 1000, as decimal text.
    const QString time = now.toString(Qt::ISODateWithMs);
    const QJsonObject metadata {{QStringLiteral("name"), name}, {QStringLiteral("bucket"), bucket},
        {QStringLiteral("generation"), QString::number(now.toMSecsSinceEpoch() * 1000)},
        {QStringLiteral("metageneration"), QStringLiteral("1")},
        {QStringLiteral("contentType"), contentType}, {QStringLiteral("timeCreated"), time},
        {QStringLiteral("updated"), time},
        {QStringLiteral("storageClass"), QStringLiteral("STANDARD")},
        {QStringLiteral("size"), QString::number(bytes.size())},
        {QStringLiteral("md5Hash"),
            QString::fromLatin1(
                QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toBase64())},
        {QStringLiteral("contentEncoding"), QStringLiteral("identity")},
        {QStringLiteral("contentDisposition"),
            QStringLiteral("inline; filename*=utf-8''") + fileNamePart(name)},
        {QStringLiteral("downloadTokens"), QUuid::createUuid().toString(QUuid::WithoutBraces)}};
    QJsonObject buckets = state.record(record);
    QJsonObject objectsOfBucket = buckets.value(bucket).toObject();
    objectsOfBucket.insert(name, metadata);
    buckets.insert(bucket, objectsOfBucket);
    if (!state.setRecord(record, buckets)) {
        // The bytes go back to what the kept metadata describes.
        if (existed)
            state.writeFile(stored, earlier);
        else
            QFile::remove(state.dataFolder() + QLatin1Char('/') + stored);
        return QJsonObject();
    }
    // In memory the bytes are kept only once the record was saved, under the same digest a file
    // would carry.
    if (state.dataFolder().isEmpty())
        objects.insert(file, bytes);
    return metadata;
}

void StorageService::upload(
    const QHttpServerRequest &request, const QString &bucket, QHttpServerResponder &responder)
{
    const QByteArray authorization = request.value("authorization");
    // No credentials at all is answered as a rules refusal, 403; credentials that do not check out
    // get 401.
    if (authorization.isEmpty()) {
        writeFailure(responder, StatusCode::Forbidden, rulesRefusal);
        return;
    }
    const IdTokens::Check check = authorization.startsWith("Bearer ")
        ? tokens.check(QString::fromLatin1(authorization.mid(7)))
        : IdTokens::Check();
    if (check.outcome != IdTokens::Check::Valid) {
        writeFailure(responder, StatusCode::Unauthorized,
            QStringLiteral("Invalid authentication credentials."));
        return;
    }
    const QString name
        = QUrlQuery(request.url()).queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
    if (name.isEmpty()) {
        writeFailure(responder, StatusCode::BadRequest, QStringLiteral("Missing object name."));
        return;
    }
    const QByteArray type = request.value("content-type");
    // Whether the object exists is judged from the kept metadata, not from the file.
    const bool exists = state.record(record).value(bucket).toObject().contains(name);
    if (!rulesAllowUpload(check.uid, name, type, request.body().size(), exists)) {
        writeFailure(responder, StatusCode::Forbidden, rulesRefusal);
        return;
    }
    // store returns an empty object when the bytes or the metadata could not be saved.
    const QJsonObject metadata = store(bucket, name, request.body(), QString::fromLatin1(type));
    if (metadata.isEmpty()) {
        writeFailure(responder, StatusCode::InternalServerError,
            QStringLiteral("The object could not be saved."));
        return;
    }
    writeJson(responder, metadata);
}

void StorageService::download(const QHttpServerRequest &request, const QString &bucket,
    const QString &name, QHttpServerResponder &responder) const
{
    const QJsonObject metadata
        = state.record(record).value(bucket).toObject().value(name).toObject();
    if (metadata.isEmpty()) {
        writeFailure(responder, StatusCode::NotFound, QStringLiteral("Not Found."));
        return;
    }
    const QUrlQuery query(request.url());
    const QString token = query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    // Download tokens are kept as one comma-separated text; the request's token must equal one of
    // them.
    const QStringList issued
        = metadata.value(QStringLiteral("downloadTokens")).toString().split(QLatin1Char(','));
    if (token.isEmpty() || !issued.contains(token)) {
        writeFailure(responder, StatusCode::Forbidden, QStringLiteral("Permission denied."));
        return;
    }
    // Without alt=media the answer is the metadata alone.
    if (query.queryItemValue(QStringLiteral("alt")) != QStringLiteral("media")) {
        writeJson(responder, metadata);
        return;
    }
    const QString file = objectFile(bucket, name);
    QByteArray bytes;
    if (state.dataFolder().isEmpty()) {
        bytes = objects.value(file);
    } else {
        QFile stored(
            state.dataFolder() + QLatin1Char('/') + storageFolder + QLatin1Char('/') + file);
        // Metadata whose file cannot be opened is answered as not found.
        if (!stored.open(QIODevice::ReadOnly)) {
            writeFailure(responder, StatusCode::NotFound, QStringLiteral("Not Found."));
            return;
        }
        bytes = stored.readAll();
    }
    // The bytes are sent with the content type given at upload.
    responder.write(bytes, metadata.value(QStringLiteral("contentType")).toString().toLatin1());
}
