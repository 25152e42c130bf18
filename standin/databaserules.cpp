#include "databaserules.h"

#include "databasevalues.h"
#include "ruleexpressions.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

struct DatabaseRules::Node
{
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
    std::shared_ptr<const RuleExpression> read; // null: this level grants nothing
    std::shared_ptr<const RuleExpression> write;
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

bool readGrant(const QJsonValue &value, const QStringList &wildcards, bool isWriteRule,
    std::shared_ptr<const RuleExpression> &grant, QString &problem)
{
    if (!value.isBool() && !value.isString()) {
        problem = QStringLiteral("a rule must be true, false or an expression text");
        return false;
    }
    const QString expression = value.isBool()
        ? QString::fromLatin1(value.toBool() ? "true" : "false")
        : value.toString();
    grant = RuleExpression::parse(expression, wildcards, isWriteRule, problem);
    return grant != nullptr;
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
            const bool isWriteRule = key == QStringLiteral(".write");
            if (!readGrant(member.value(), wildcards, isWriteRule,
                    isWriteRule ? node.write : node.read, problem)) {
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

bool DatabaseRules::canRead(
    const QStringList &keys, const Account &account, const QJsonValue &tree) const
{
    return grants(Access::Read, keys, account, tree, QJsonValue());
}

bool DatabaseRules::canWrite(const QStringList &keys, const Account &account,
    const QJsonValue &tree, const QJsonValue &value) const
{
    return grants(Access::Write, keys, account, tree, value);
}

bool DatabaseRules::grants(Access access, const QStringList &keys, const Account &account,
    const QJsonValue &tree, const QJsonValue &value) const
{
    for (const QString &key : keys) {
        if (!DatabaseValues::isValidKey(key))
            return false;
    }
    RuleExpression::Context context;
    context.uid = account.uid;
    context.email = account.email;
    context.root = tree;
    const QJsonValue stored = DatabaseValues::storedForm(value);
    QJsonValue data = tree; // at the node's place
    const Node *node = root.get();
    for (qsizetype depth = 0;; ++depth) {
        const auto &rule = access == Access::Read ? node->read : node->write;
        if (rule) {
            context.data = data;
            if (rule->readsNewData())
                context.newData = DatabaseValues::withValue(data, keys.mid(depth), stored);
            if (rule->grants(context))
                return true;
        }
        if (depth == keys.size())
            return false;
        node = node->child(keys.at(depth));
        if (!node)
            return false;
        if (node->key.startsWith(QLatin1Char('$')))
            context.wildcards.insert(node->key, keys.at(depth));
        data = data.toObject().value(keys.at(depth));
    }
}
