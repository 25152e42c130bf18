#ifndef FIREBASECONFIGURATION_H
#define FIREBASECONFIGURATION_H

#include <QString>
#include <QUrl>

// The deployment's connection data, read from the embedded firebase.json.
struct FirebaseConfiguration
{
    QString apiKey;
    QString databaseUrl;
    QString storageBucket;

    static FirebaseConfiguration load(const QString &fileName);
    static bool usable(const QString &apiKey, const QString &databaseUrl);
};

bool isHttpsAddress(const QUrl &url);
// The client's own error for an address it will not send to.
QString notHttpsAddressText(const QUrl &url);

#endif
