/*
 * Reads a rules file into a tree of Nodes and answers read and write questions by walking that
 * tree along a path's keys. parse blanks the comments, parses the JSON and checks for the single
 * "rules" member; readNode then builds the Nodes recursively, parsing each rule text against the
 * wildcards in scope. grants walks from the root, filling a RuleExpression::Context with the
 * account, the whole tree, the data at each level and the bound wildcards. A granted write must
 * then pass validates, which walks the path again from the root. On any load failure a default
 * DatabaseRules is returned, whose rule-less root grants nothing.
 */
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
        // A named match returns at once, while a wildcard is only remembered: with children "$id"
        // then "users", the key "users" finds "users".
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
    std::shared_ptr<const RuleExpression> validate; // null: any new data is valid here
    // Kept in the member order of the rules object; readNode allows at most one wildcard among
    // them.
    std::vector<Node> children;
};

namespace {

using Node = DatabaseRules::Node;

// Blanks out // and /* */ comments outside strings, keeping line breaks, so that a parse
// error still points at its place in the file. Returns the offset of a comment that never
// ends, or -1.
qsizetype blankComments(QByteArray &text)
{
    // Only a double quote opens a string; inside one, a backslash skips the next character, so \"
    // does not close it.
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
        // A lone slash, or one in the last byte, is left as it is for the JSON parser to refuse.
        if (character != '/' || index + 1 == text.size())
            continue;
        qsizetype end = -1;
        if (text.at(index + 1) == '/') {
            // The line comment ends before its newline, which stays; without a newline it runs to
            // the end of the text.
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
        // Each blanked byte becomes one space, so every offset still matches the original text.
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
    // Offsets and columns count bytes: for "ab\ncd" and offset 4, before is "ab\nc", lineStart is
    // 3, and the answer is "2:2".
    const QByteArray before = text.left(offset);
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    return QStringLiteral("%1:%2").arg(before.count('\n') + 1).arg(offset - lineStart + 1);
}

bool readRule(const QJsonValue &value, const QStringList &wildcards, bool offersNewData,
    std::shared_ptr<const RuleExpression> &rule, QString &problem)
{
    // Numbers, null, objects and arrays are refused.
    if (!value.isBool() && !value.isString()) {
        problem = QStringLiteral("a rule must be true, false or an expression text");
        return false;
    }
    // A boolean becomes the text "true" or "false", so it passes through the same parser as an
    // expression string.
    const QString expression = value.isBool()
        ? QString::fromLatin1(value.toBool() ? "true" : "false")
        : value.toString();
    rule = RuleExpression::parse(expression, wildcards, offersNewData, problem);
    return rule != nullptr;
}

// Fills the node from its rules object; on a fault names the place and returns false.
bool readNode(const QJsonObject &rules, const QString &place, QStringList wildcards, Node &node,
    QString &problem)
{
    // A wildcard's own name joins the list before its rules are read, so it is in scope there and
    // below. The list is taken by value, so siblings never see each other's wildcards.
    if (node.key.startsWith(QLatin1Char('$')))
        wildcards.append(node.key);
    bool hasWildcard = false;
    for (auto member = rules.begin(); member != rules.end(); ++member) {
        const QString key = member.key();
        const QString memberPlace = place + QLatin1Char('/') + key;
        if (key == QStringLiteral(".read") || key == QStringLiteral(".write")
            || key == QStringLiteral(".validate")) {
            const bool isReadRule = key == QStringLiteral(".read");
            auto &rule = isReadRule
                ? node.read
                : (key == QStringLiteral(".write") ? node.write : node.validate);
            // The flag is false for .read and true for .write and .validate.
            if (!readRule(member.value(), wildcards, !isReadRule, rule, problem)) {
                problem = memberPlace + QStringLiteral(": ") + problem;
                return false;
            }
            continue;
        }
        // Any other dotted key, such as ".indexOn", is refused.
        if (key.startsWith(QLatin1Char('.'))) {
            problem = memberPlace + QStringLiteral(": unsupported rule");
            return false;
        }
        if (key.startsWith(QLatin1Char('$'))) {
            // This refuses a second wildcard among siblings, and a wildcard that reuses the name
            // of one above it.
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

// Whether the node's validation rule holds for the new data there; where the write leaves
// nothing there is nothing to validate.
bool holdsAt(const Node &node, RuleExpression::Context &context, const QJsonValue &data,
    const QJsonValue &newData)
{
    // A null or undefined newData means the write leaves nothing here. The context is changed in
    // place, so callers see data and newData as set here.
    if (!node.validate || newData.isNull() || newData.isUndefined())
        return true;
    context.data = data;
    context.newData = newData;
    return node.validate->grants(context);
}

// Whether the validation rules hold at the node and at every place below it that the new
// data fills.
bool holdsBelow(const Node &node, RuleExpression::Context context, const QJsonValue &data,
    const QJsonValue &newData)
{
    if (!holdsAt(node, context, data, newData))
        return false;
    // Only members present in the new data are visited, and a non-object yields no members, which
    // ends the recursion there; members without a node are skipped, since nothing below them
    // validates.
    const QJsonObject children = newData.toObject();
    for (auto child = children.begin(); child != children.end(); ++child) {
        const Node *childNode = node.child(child.key());
        if (!childNode)
            continue;
        // The context is a copy, so bindings made here stay out of the caller's; a level has at
        // most one wildcard, so each binding replaces the one from the previous sibling.
        if (childNode->key.startsWith(QLatin1Char('$')))
            context.wildcards.insert(childNode->key, child.key());
        if (!holdsBelow(*childNode, context, data.toObject().value(child.key()), child.value()))
            return false;
    }
    return true;
}

// Whether a write of the stored value at the path passes the validation rules: those on the
// way down to the path, with the new data as the write would leave it there, and those at the
// path and below. They grant nothing and do not cascade, so every one of them must hold.
bool validates(const Node &root, const QStringList &keys, RuleExpression::Context context,
    const QJsonValue &stored)
{
    // This walk binds wildcards again from the root, so those bound on the way to the granting
    // level are dropped.
    context.wildcards.clear();
    QJsonValue data = context.root;
    // newData is the whole tree after the write: for the tree {"a":{"b":1}}, keys [a,c] and the
    // value 2, the root is checked against {"a":{"b":1,"c":2}}.
    QJsonValue newData = DatabaseValues::withValue(data, keys, stored);
    const Node *node = &root;
    for (const QString &key : keys) {
        if (!holdsAt(*node, context, data, newData))
            return false;
        node = node->child(key);
        // With no node for this key, no rule deeper down can validate, so the write passes.
        if (!node)
            return true;
        if (node->key.startsWith(QLatin1Char('$')))
            context.wildcards.insert(node->key, key);
        data = data.toObject().value(key);
        newData = newData.toObject().value(key);
    }
    // Here node is the path's own node, and data and newData hold the values at the path.
    return holdsBelow(*node, context, data, newData);
}

} // namespace

// The root has no rules and no children, so every read and write is refused.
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
    // Blanking keeps every byte's offset, so offsets in the copy point into the original text.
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
    // A document that is not an object gives an empty object here, so the check below catches that
    // case too.
    const QJsonObject top = document.object();
    const QString rulesKey = QStringLiteral("rules");
    if (!document.isObject() || top.size() != 1 || !top.value(rulesKey).isObject()) {
        error = fileName + QStringLiteral(": expected an object with the one member \"rules\"");
        return DatabaseRules();
    }
    DatabaseRules rules;
    QString problem;
    // Problems are named from "rules" down, for example "rules/users/$id/.read: ...".
    if (!readNode(top.value(rulesKey).toObject(), rulesKey, {}, *rules.root, problem)) {
        error = fileName + QStringLiteral(": ") + problem;
        return DatabaseRules();
    }
    // On success the error is emptied, so callers can test it.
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
    // One invalid key refuses the request, whatever the rules say.
    for (const QString &key : keys) {
        if (!DatabaseValues::isValidKey(key))
            return false;
    }
    RuleExpression::Context context;
    context.uid = account.uid;
    context.email = account.email;
    context.root = tree;
    // Done once; a read passes no value, which becomes null.
    const QJsonValue stored = DatabaseValues::storedForm(value);
    // Past the end of the stored tree this is undefined.
    QJsonValue data = tree; // at the node's place
    const Node *node = root.get();
    // Depth 0 is the root, checked before any key, so at most keys.size() + 1 levels are tried.
    for (qsizetype depth = 0;; ++depth) {
        const auto &rule = access == Access::Read ? node->read : node->write;
        if (rule) {
            context.data = data;
            if (rule->readsNewData())
                context.newData = DatabaseValues::withValue(data, keys.mid(depth), stored);
            // The first level that grants ends the walk. A level that does not grant lets the walk
            // go on deeper.
            if (rule->grants(context))
                return access == Access::Read || validates(*root, keys, context, stored);
        }
        // At the path without a grant the answer is no; rules below the path are never consulted.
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
