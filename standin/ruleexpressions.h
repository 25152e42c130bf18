#ifndef RULEEXPRESSIONS_H
#define RULEEXPRESSIONS_H

#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One ".read", ".write" or ".validate" expression of the database's security rules, with the
// hosted service's meaning for what it serves: true, false, null, 'texts', numbers, auth,
// auth.uid, auth.token.email, $wildcards, root, data, newData, .child(path), .val(), .exists(),
// .hasChildren([keys]), .isString(), .isNumber(), .isBoolean(), .length of a text, + on two
// texts or two numbers, <, <=, > and >= on two numbers, === and ==, !== and !=, &&, || and !.
// Whatever fails while it is worked out (auth.uid signed out, a child path that is no key, &&
// on a text, the length of a number) makes the whole expression refuse, as the hosted
// service's rules do.
class RuleExpression
{
public:
    struct Context
    {
        std::optional<QString> uid; // nobody without a token
        QString email; // auth.token.email; empty when the token names none
        QHash<QString, QString> wildcards; // "$name" -> the key it stands for
        QJsonValue root; // the whole tree
        QJsonValue data; // at the rule's place, before the write
        QJsonValue newData; // at the rule's place, as the write would leave it
    };

    // Null, with a problem text ("unsupported expression ...", "syntax error ...") when the text
    // is not an expression this stand-in serves, or nests or chains past any use. newData is
    // offered to write and validation rules only.
    static std::shared_ptr<const RuleExpression> parse(
        const QString &text, const QStringList &wildcards, bool offersNewData, QString &problem);

    bool grants(const Context &context) const;
    bool readsNewData() const { return usesNewData; }

    struct Node;

private:
    std::shared_ptr<const Node> top;
    bool usesNewData = false;
};

#endif
