/*
 * Reads the embedded connection settings and judges whether they can be used; a file that will not
 * open or parse leaves every field empty, which usable then rejects.
 */
#include "firebaseconfiguration.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

FirebaseConfiguration FirebaseConfiguration::load(const QString &fileName)
{
    FirebaseConfiguration configuration;
    QFile file(fileName);
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
        configuration.apiKey = object.value(QStringLiteral("apiKey")).toString();
        configuration.databaseUrl = object.value(QStringLiteral("databaseUrl")).toString();
        configuration.storageBucket
            = object.value(QStringLiteral("storageBucket")).toString().trimmed();
    }
    // Stripping every trailing slash lets the database code add exactly one before the path, so an
    // address configured with "//" at its end still gives a single separator.
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    configuration.databaseUrl.remove(trailingSlashes);
    return configuration;
}

bool FirebaseConfiguration::usable(const QString &apiKey, const QString &databaseUrl)
{
    if (apiKey.trimmed().isEmpty() || apiKey.startsWith(QStringLiteral("INSERISCI")))
        return false;
    return isHttpsAddress(QUrl(databaseUrl, QUrl::TolerantMode));
}

bool isHttpsAddress(const QUrl &url)
{
    // The host check matters because an address such as "https:" with no authority still parses as
    // valid and has the right scheme.
    return url.isValid() && url.scheme() == QStringLiteral("https")
        && !url.host(QUrl::FullyDecoded).isEmpty();
}

QString notHttpsAddressText(const QUrl &url)
{
    return QStringLiteral("URL HTTPS non valido: ") + url.toString();
}
