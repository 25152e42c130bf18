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
struct ServiceAnswer;

// An empty error text means success.
using ResultCallback = std::function<void(QJsonValue result, QString error)>;

class Firebase : public QObject
{
public:
    explicit Firebase(QObject *parent = nullptr);
    ~Firebase() override;

    bool ready() const;

    // Every request ends after this long without a byte moving either way.
    void setTransferTimeout(int milliseconds);
    // The time-out every request has unless set otherwise.
    static constexpr int defaultTransferTimeout = 60000;
    // An answer longer than this is cut off and ends in an error.
    void setAnswerLimit(qint64 bytes);

    // Whether the text may be one key of a database path: not empty, not "." or "..", and none
    // of the characters the database forbids in keys.
    static bool isDatabaseKey(const QString &key);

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
    // Whether a successful answer whose object holds an "error" member failed: so the accounts
    // service says so, while a database read hands back stored data whatever its keys.
    enum class ErrorMember { MeansFailure, IsData };

    void startRequest(QNetworkAccessManager::Operation operation, QUrl url, QJsonValue body,
        ResultCallback callback, ErrorMember errorMember);
    static void decodeReply(
        const ServiceAnswer &answer, ResultCallback callback, ErrorMember errorMember);
    // Calls the handler once the reply has finished; an answer past the limit is aborted first.
    void receive(QNetworkReply *reply, std::function<void(const ServiceAnswer &answer)> handler);
    ResultCallback storeSignInState(ResultCallback callback);
    QUrl accountUrl(const QString &path) const;

    QString apiKey;
    QString databaseUrl;
    QString storageBucket;
    QNetworkAccessManager network;
    qint64 answerLimit = 64 * 1024 * 1024;
};

#endif
