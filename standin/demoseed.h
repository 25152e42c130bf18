#ifndef DEMOSEED_H
#define DEMOSEED_H

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class StandInServer;

// A demo workspace for a stand-in that holds no data yet: the server viaggi-parma with its
// administrator, travellers who belong to it, and trips of it and of another server.
// Accounts are signed up through the stand-in's own accounts service, as people would sign up;
// the rest is written the way the backend and the travellers' program would write it.
class DemoSeed : public QObject
{
public:
    struct Account
    {
        QString email;
        QString password;
    };

    static const QString serverName;

    // The seed talks to the stand-in at the address and accepts no certificate but its own.
    DemoSeed(StandInServer &server, const QUrl &address, const QString &apiKey,
        const QSslCertificate &certificate);

    static bool isNeeded(StandInServer &server);

    // Calls done once, with an empty text when the workspace is in place.
    void run(const Account &administrator, std::function<void(QString error)> done);

private:
    struct Person
    {
        QString displayName;
        QString email;
        QString uid;
    };

    void signUp(int index, std::function<void(QString error)> done);
    void store();
    void storeBookings();
    void storeMemberEntries();
    QString uidOf(const QString &email) const;

    StandInServer &server;
    QUrl address;
    QString apiKey;
    QSslCertificate certificate;
    QNetworkAccessManager network;
    QString administratorPassword;
    QList<Person> people; // the administrator first
};

#endif
