#ifndef DATABASERULES_H
#define DATABASERULES_H

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// The realtime database's security rules, read from a rules file in the hosted service's
// format: {"rules": {...}} with // and /* */ comments, ".read", ".write" and ".validate" at any
// level, named children and one $wildcard child per level, with the expressions RuleExpression
// serves. A grant cascades: once a level on the way down to a path grants, the path and
// everything below it are granted too, whatever deeper rules say; a rule below a path grants
// nothing at it. A granted write is still refused unless every validation rule it meets holds:
// those on the way down to the path and those at it and below, wherever the write leaves a
// value, each with the new data as the write would leave it there. Validation rules grant
// nothing and do not cascade; a place that the write leaves empty, as a deletion does, is not
// validated. The backend's own writes do not pass through the rules.
class DatabaseRules
{
public:
    // Who asks: an account id with the e-mail address its token names, or nobody when the
    // request carries no token.
    struct Account
    {
        Account() = default;
        Account(const QString &uid, const QString &email = QString())
            : uid(uid)
            , email(email)
        { }

        std::optional<QString> uid;
        QString email; // empty when the token names none
    };

    // Nothing readable, nothing writable: the hosted service's locked mode.
    DatabaseRules();
    ~DatabaseRules();
    DatabaseRules(DatabaseRules &&) noexcept;
    DatabaseRules &operator=(DatabaseRules &&) noexcept;

    // Rules that do not parse, or that use what is not served, give an error text naming the
    // file and the place; the rules are then left locked.
    static DatabaseRules load(const QString &fileName, QString &error);
    static DatabaseRules parse(const QByteArray &text, const QString &fileName, QString &error);

    // The tree is the whole database as it is; a write names the value it would leave at the
    // path (null for a delete). A path with a key outside the key space is never granted.
    bool canRead(const QStringList &keys, const Account &account,
        const QJsonValue &tree = QJsonValue()) const;
    bool canWrite(const QStringList &keys, const Account &account,
        const QJsonValue &tree = QJsonValue(), const QJsonValue &value = QJsonValue()) const;

    struct Node;

private:
    enum class Access { Read, Write };
    bool grants(Access access, const QStringList &keys, const Account &account,
        const QJsonValue &tree, const QJsonValue &value) const;

    std::unique_ptr<Node> root;
};

#endif
