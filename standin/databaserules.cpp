#include "databaserules.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

struct DatabaseRules::Node
{
    struct Grant
    {
        enum Kind { Nobody, Everybody, SignedIn, Owner };
        Kind kind = Nobody;
        QString wildcard; // Owner: the wildcard whose key must be the account id
    };

    // The named child for the key, else the wildcard child, else null.
    const Node *child(const QString &childKey) const
    {
        const Node *wildcard = nullptr;
        for (const Node &candidate : children) {
            if (candidate.key == childKey)
                return &candidate;
            if (candidate.key.startsWith(QLatin1Char('$')))
                wildcard = &candidate;
        }
        return wildcard;
    }

    QString key; // a named child's key, or a wildcard with its $
    Grant read;
    Grant write;
    std::vector<Node> children;
};

namespace {

using Node = DatabaseRules::Node;

// Blanks out // and /* */ comments outside strings, keeping line breaks, so that a parse
// error still points at its place in the file. Returns the offset of a comment that never
// ends, or -1.
qsizetype blankComments(QByteArray &text)
{
    bool inString = false;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char character = text.at(index);
        if (inString) {
            if (character == '\\')
                ++index;
            else if (character == '"')
                inString = false;
            continue;
        }
        if (character == '"') {
            inString = true;
            continue;
        }
        if (character != '/' || index + 1 == text.size())
            continue;
        qsizetype end = -1;
        if (text.at(index + 1) == '/') {
            end = text.indexOf('\n', index);
            if (end < 0)
                end = text.size();
        } else if (text.at(index + 1) == '*') {
            end = text.indexOf("*/", index + 2);
            if (end < 0)
                return index;
            end += 2;
        } else {
            continue;
        }
        for (qsizetype blank = index; blank < end; ++blank) {
            if (text.at(blank) != '\n')
                text[blank] = ' ';
        }
        index = end - 1;
    }
    return -1;
}

QString lineAndColumn(const QByteArray &text, qsizetype offset)
{
    const QByteArray before = text.left(offset);
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    return QStringLiteral("%1:%2").arg(before.count('\n') + 1).arg(offset - lineStart + 1);
}

bool readGrant(
    const QJsonValue &value, const QStringList &wildcards, Node::Grant &grant, QString &problem)
{
    static const QRegularExpression signedIn(QStringLiteral("^auth\\s*!==?\\s*null$"));
    static const QRegularExpression owner(
        QStringLiteral("^auth\\.uid\\s*===?\\s*(\\$[A-Za-z0-9_]+)$"));
    if (value.isBool()) {
        grant.kind = value.toBool() ? Node::Grant::Everybody : Node::Grant::Nobody;
        return true;
    }
    if (!value.isString()) {
        problem = QStringLiteral("a rule must be true, false or an expression text");
        return false;
    }
    const QString expression = value.toString().trimmed();
    if (expression == QStringLiteral("true") || expression == QStringLiteral("false")) {
        grant.kind
            = expression == QStringLiteral("true") ? Node::Grant::Everybody : Node::Grant::Nobody;
        return true;
    }
    if (signedIn.match(expression).hasMatch()) {
        grant.kind = Node::Grant::SignedIn;
        return true;
    }
    const QRegularExpressionMatch ownerMatch = owner.match(expression);
    if (ownerMatch.hasMatch()) {
        grant.kind = Node::Grant::Owner;
        grant.wildcard = ownerMatch.captured(1);
        if (wildcards.contains(grant.wildcard))
            return true;
        problem = grant.wildcard + QStringLiteral(" is no wildcard above this rule");
        return false;
    }
    problem = QStringLiteral("unsupported expression \"%1\"").arg(expression);
    return false;
}

// Fills the node from its rules object; on a fault names the place and returns false.
bool readNode(const QJsonObject &rules, const QString &place, QStringList wildcards, Node &node,
    QString &problem)
{
    if (node.key.startsWith(QLatin1Char('$')))
        wildcards.append(node.key);
    bool hasWildcard = false;
    for (auto member = rules.begin(); member != rules.end(); ++member) {
        const QString key = member.key();
        const QString memberPlace = place + QLatin1Char('/') + key;
        if (key == QStringLiteral(".read") || key == QStringLiteral(".write")) {
            Node::Grant &grant = key == QStringLiteral(".read") ? node.read : node.write;
            if (!readGrant(member.value(), wildcards, grant, problem)) {
                problem = memberPlace + QStringLiteral(": ") + problem;
                return false;
            }
            continue;
        }
        if (key.startsWith(QLatin1Char('.'))) {
            problem = memberPlace + QStringLiteral(": unsupported rule");
            return false;
        }
        if (key.startsWith(QLatin1Char('$'))) {
            if (hasWildcard || wildcards.contains(key)) {
                problem = memberPlace + QStringLiteral(": a second wildcard on one path");
                return false;
            }
            hasWildcard = true;
        }
        if (!member.value().isObject()) {
            problem = memberPlace + QStringLiteral(": the rules of a child must be an object");
            return false;
        }
        Node child;
        child.key = key;
        if (!readNode(member.value().toObject(), memberPlace, wildcards, child, problem))
            return false;
        node.children.push_back(std::move(child));
    }
    return true;
}

bool allows(const Node::Grant &grant, const QHash<QString, QString> &boundKeys,
    const DatabaseRules::Account &account)
{
    switch (grant.kind) {
    case Node::Grant::Nobody:
        return false;
    case Node::Grant::Everybody:
        return true;
    case Node::Grant::SignedIn:
        return account.has_value();
    case Node::Grant::Owner:
        return account.has_value() && *account == boundKeys.value(grant.wildcard);
    }
    return false;
}

} // namespace

DatabaseRules::DatabaseRules()
    : root(std::make_unique<Node>())
{ }

DatabaseRules::~DatabaseRules() = default;
DatabaseRules::DatabaseRules(DatabaseRules &&) noexcept = default;
DatabaseRules &DatabaseRules::operator=(DatabaseRules &&) noexcept = default;

DatabaseRules DatabaseRules::load(const QString &fileName, QString &error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = fileName + QStringLiteral(": ") + file.errorString();
        return DatabaseRules();
    }
    return parse(file.readAll(), fileName, error);
}

DatabaseRules DatabaseRules::parse(const QByteArray &text, const QString &fileName, QString &error)
{
    QByteArray json = text;
    const qsizetype openComment = blankComments(json);
    if (openComment >= 0) {
        error = fileName + QLatin1Char(':') + lineAndColumn(text, openComment)
            + QStringLiteral(": a comment that never ends");
        return DatabaseRules();
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = fileName + QLatin1Char(':') + lineAndColumn(text, parseError.offset)
            + QStringLiteral(": ") + parseError.errorString();
        return DatabaseRules();
    }
    const QJsonObject top = document.object();
    const QString rulesKey = QStringLiteral("rules");
    if (!document.isObject() || top.size() != 1 || !top.value(rulesKey).isObject()) {
        error = fileName + QStringLiteral(": expected an object with the one member \"rules\"");
        return DatabaseRules();
    }
    DatabaseRules rules;
    QString problem;
    if (!readNode(top.value(rulesKey).toObject(), rulesKey, {}, *rules.root, problem)) {
        error = fileName + QStringLiteral(": ") + problem;
        return DatabaseRules();
    }
    error.clear();
    return rules;
}

bool DatabaseRules::canRead(const QStringList &keys, const Account &account) const
{
    return grants(Access::Read, keys, account);
}

bool DatabaseRules::canWrite(const QStringList &keys, const Account &account) const
{
    return grants(Access::Write, keys, account);
}

bool DatabaseRules::grants(Access access, const QStringList &keys, const Account &account) const
{
    QHash<QString, QString> boundKeys; // wildcard -> the key it stands for on this path
    const Node *node = root.get();
    for (qsizetype depth = 0;; ++depth) {
        if (allows(access == Access::Read ? node->read : node->write, boundKeys, account))
            return true;
        if (depth == keys.size())
            return false;
        node = node->child(keys.at(depth));
        if (!node)
            return false;
        if (node->key.startsWith(QLatin1Char('$')))
            boundKeys.insert(node->key, keys.at(depth));
    }
}
