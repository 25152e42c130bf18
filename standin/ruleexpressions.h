#ifndef RULEEXPRESSIONS_H
#define RULEEXPRESSIONS_H

#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One ".read" or ".write" expression of the database's security rules, with the hosted
// service's meaning for what it serves: true, false, null, 'texts', numbers, auth, auth.uid,
// $wildcards, root, data, newData, .child(path), .val(), .exists(), .hasChildren([keys]),
// + on two texts or two numbers, === and ==, !== and !=, &&, || and !. Whatever fails while it
// is worked out (auth.uid signed out, a child path that is no key, && on a text) makes the
// whole expression refuse, as the hosted service's rules do.
class RuleExpression
{
public:
    struct Context
    {
        std::optional<QString> uid; // nobody without a token
        QHash<QString, QString> wildcards; // "$name" -> the key it stands for
        QJsonValue root; // the whole tree
        QJsonValue data; // at the rule's place, before the write
        QJsonValue newData; // at the rule's place, as the write would leave it
    };

    // Null, with a problem text ("unsupported expression ...", "syntax error ...") when the text
    // is not an expression this stand-in serves. newData is offered to write rules only.
    static std::shared_ptr<const RuleExpression> parse(
        const QString &text, const QStringList &wildcards, bool isWriteRule, QString &problem);

    bool grants(const Context &context) const;
    bool readsNewData() const { return usesNewData; }

    struct Node;

private:
    std::shared_ptr<const Node> top;
    bool usesNewData = false;
};

#endif
