#ifndef IDTOKENS_H
#define IDTOKENS_H

#include <QByteArray>
#include <QString>

// Signed, expiring id tokens: issued by the accounts service, checked by the database,
// storage and functions services. Shaped like the real ones (three base64url parts), signed
// with HMAC-SHA256 under a secret of the stand-in's own.
class IdTokens
{
public:
    struct Check
    {
        enum Outcome { Valid, Expired, Unparsable };
        Outcome outcome = Unparsable;
        QString uid;
        QString email;
    };

    explicit IdTokens(QByteArray secret);

    QString issue(const QString &uid, const QString &email) const;
    Check check(const QString &token) const;

    void setLifetimeSeconds(qint64 seconds) { lifetime = seconds; }
    qint64 lifetimeSeconds() const { return lifetime; }

private:
    QByteArray secret;
    qint64 lifetime = 3600;
};

#endif
