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

// A demo workspace for a stand-in that holds no data yet, or that lost part of it: the server
// viaggi-parma with its administrator, travellers who belong to it, and trips of it and of
// another server. What is still there is kept: accounts, and the profiles of the accounts.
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

    // Whether an account or profile of the workspace, or every trip, is missing.
    static bool isNeeded(StandInServer &server, const Account &administrator);

    // Calls done once, with an empty text when the workspace is in place.
    void run(const Account &administrator, std::function<void(QString error)> done);

private:
    struct Person
    {
        QString displayName;
        QString email;
        QString uid;
        bool signedUpNow = false;
    };

    void signUp(int index, std::function<void(QString error)> done);
    // Each returns false when a part could not be saved.
    bool store();
    bool storeBookings();
    bool storeMemberEntries();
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
