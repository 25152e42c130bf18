/*
 * Uploads a picture chosen from disk to the storage bucket as a re-encoded JPEG and answers with
 * an address it can be downloaded from. The checks run from cheap to costly: sign-in, bucket,
 * address, file, size and then decoding. Only after all of them pass is an object name built and
 * the JPEG posted with the bearer token. The first download token in the reply is joined with the
 * bucket and the object name to form the media address.
 */
#include "buildsettings.h"
#include "firebase.h"
#include "firebaseanswer.h"
#include "firebaseconfiguration.h"
#include "jpegcover.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace {

// Every byte but the unreserved ASCII characters as %XX: the object name's slash becomes %2F.
QString percentEncoded(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QString bucketAddress(const QString &bucket)
{
    // The bucket is encoded as a single path segment: dots stay as they are, and any slash would
    // become %2F.
    return QString::fromUtf8(BuildSettings::storageBaseUrl) + QStringLiteral("/v0/b/")
        + percentEncoded(bucket) + QStringLiteral("/o");
}

QString downloadAddress(const QString &bucket, const QString &objectName, const QString &token)
{
    // For example, bucket b, object tripImages/x.jpg and token t give
    // .../v0/b/b/o/tripImages%2Fx.jpg?alt=media&token=t. The object name stays one path segment
    // after /o.
    return bucketAddress(bucket) + QLatin1Char('/') + percentEncoded(objectName)
        + QStringLiteral("?alt=media&token=") + percentEncoded(token);
}

} // namespace

void Firebase::uploadTripImage(const QString &filePath, ResultCallback done)
{
    if (idToken.isEmpty()) {
        done(QJsonValue(), QStringLiteral("Accedi prima di caricare l'immagine."));
        return;
    }
    if (storageBucket.isEmpty()) {
        done(QJsonValue(),
            QStringLiteral("storageBucket mancante in firebase.json. Imposta il bucket Firebase "
                           "Storage e ricompila."));
        return;
    }
    // The token rides in a header: it must never travel in clear.
    QUrl url(bucketAddress(storageBucket), QUrl::TolerantMode);
    if (!isHttpsAddress(url)) {
        done(QJsonValue(), notHttpsAddressText(url));
        return;
    }
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        done(QJsonValue(), QStringLiteral("Impossibile leggere il file selezionato."));
        return;
    }
    // One byte past the limit is enough to refuse, however large the file is.
    const QByteArray picture = file.read(JpegCover::largestPicture + 1);
    // An empty read covers both an empty file and a failed read. A read longer than largestPicture
    // means the file is too big, since at most one byte past the limit was read.
    if (picture.isEmpty() || picture.size() > JpegCover::largestPicture) {
        done(QJsonValue(), QStringLiteral("L'immagine deve essere tra 1 byte e 10 MB."));
        return;
    }
    QByteArray jpeg;
    switch (JpegCover::encode(picture, jpeg)) {
    case JpegCover::Outcome::NotAPicture:
        done(QJsonValue(), QStringLiteral("Il file selezionato non è un'immagine valida."));
        return;
    case JpegCover::Outcome::EncodingFailed:
        done(QJsonValue(), QStringLiteral("Conversione dell'immagine JPEG non riuscita."));
        return;
    case JpegCover::Outcome::Encoded:
        break;
    }

    // The name joins up to twelve characters of the account id with the current time in
    // milliseconds. Two uploads from one account differ as long as they start in different
    // milliseconds.
    const QString objectName = QStringLiteral("tripImages/yorn_") + localId.left(12)
        + QLatin1Char('_') + QString::number(QDateTime::currentMSecsSinceEpoch())
        + QStringLiteral(".jpg");
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("name"), objectName);
    // The post goes to the bucket's /o address, and the name query says where the object is
    // stored.
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + idToken.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/jpeg"));

    receive(network.post(request, jpeg),
        [done = std::move(done), bucket = storageBucket, objectName](const ServiceAnswer &reply) {
            const QJsonObject answer = QJsonDocument::fromJson(reply.body).object();
            const QJsonObject error = answer.value(QStringLiteral("error")).toObject();
            if (!reply.failed && error.isEmpty()) {
                // downloadTokens is a comma-separated string. Empty pieces are dropped, so a
                // missing or empty member leaves no token and the upload is reported as
                // incomplete.
                const QStringList tokens = answer.value(QStringLiteral("downloadTokens"))
                                               .toString()
                                               .split(QLatin1Char(','), Qt::SkipEmptyParts);
                if (tokens.isEmpty()) {
                    done(QJsonValue(),
                        QStringLiteral("Upload completato, ma Firebase Storage non ha "
                                       "restituito un download token."));
                    return;
                }
                done(downloadAddress(bucket, objectName, tokens.first()), QString());
                return;
            }
            // error.message is preferred; otherwise the reply's description is used, which names
            // the size limit when the answer was cut off.
            QString message = error.value(QStringLiteral("message")).toString();
            if (message.isEmpty())
                message = reply.description;
            done(QJsonValue(), QStringLiteral("Upload Firebase Storage fallito: ") + message);
        });
}
