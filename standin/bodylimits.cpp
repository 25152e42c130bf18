#include "bodylimits.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace BodyLimits {

Limit forPath(const QString &encodedPath)
{
    const QString message = QStringLiteral("Payload Too Large");
    QJsonObject refusal;
    qint64 bytes = databaseWrite;
    if (encodedPath.endsWith(QStringLiteral(".json"))) {
        refusal.insert(QStringLiteral("error"), message);
    } else if (encodedPath.startsWith(QStringLiteral("/v0/b/"))) {
        bytes = storageUpload;
        refusal.insert(QStringLiteral("error"),
            QJsonObject {{QStringLiteral("code"), 413}, {QStringLiteral("message"), message}});
    } else if (encodedPath.startsWith(QStringLiteral("/functions/"))) {
        bytes = callableRequest;
        refusal.insert(QStringLiteral("error"),
            QJsonObject {{QStringLiteral("message"), message},
                {QStringLiteral("status"), QStringLiteral("INVALID_ARGUMENT")}});
    } else {
        refusal.insert(QStringLiteral("error"), message);
    }
    return {bytes, QJsonDocument(refusal).toJson(QJsonDocument::Compact)};
}

} // namespace BodyLimits
