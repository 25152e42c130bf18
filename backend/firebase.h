#ifndef FIREBASE_H
#define FIREBASE_H

#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QJsonObject;
class QNetworkReply;

// An empty error text means success.
using ResultCallback = std::function<void(QJsonValue result, QString error)>;

class Firebase : public QObject
{
public:
    explicit Firebase(QObject *parent = nullptr);
    ~Firebase() override;

    bool ready() const;

    void send(QNetworkAccessManager::Operation operation, QUrl url, QJsonValue body,
        ResultCallback callback);

    void registerAccount(const QString &email, const QString &password, ResultCallback callback);
    void login(const QString &email, const QString &password, ResultCallback callback);
    void sendVerificationEmail(ResultCallback callback);
    void checkVerifiedEmail(ResultCallback callback);

    void database(QNetworkAccessManager::Operation operation, QString path, QJsonValue body,
        ResultCallback callback);
    void get(QString path, ResultCallback callback);
    void put(QString path, QJsonValue value, ResultCallback callback);

    // Uploads the picture as a JPEG cover; the result is its download address.
    void uploadTripImage(const QString &filePath, ResultCallback done);

    void callServerFunction(
        const QString &name, const QJsonObject &arguments, ResultCallback callback);

    QString localId;
    QString email;
    QString idToken;
    QString refreshToken;

private:
    void decodeReply(QNetworkReply *reply, ResultCallback callback);
    ResultCallback storeSignInState(ResultCallback callback);
    QUrl accountUrl(const QString &path) const;

    QString apiKey;
    QString databaseUrl;
    QString storageBucket;
    QNetworkAccessManager network;
};

#endif
