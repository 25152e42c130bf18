/*
 * Compiles a rule expression into a tree of shared, immutable nodes and evaluates that tree
 * against a Context. Parser first splits the whole text into tokens, then descends by operator
 * precedence. At each step it tracks a static Type, so forms outside the served subset are refused
 * while parsing rather than when the rule is used. Evaluation walks the tree recursively, and any
 * mismatch or bad key yields a Failure that passes up through every operator. grants is true only
 * for a Boolean true at the top, and the caps on nesting and depth bound the recursion.
 */
#include "ruleexpressions.h"

#include "databasevalues.h"

#include <QJsonObject>

#include <algorithm>
#include <vector>

// literal is read only for Literal nodes and name only for Wildcard. For snapshot methods, operand
// 0 is the snapshot the method is called on.
struct RuleExpression::Node
{
    enum Kind {
        Literal,
        Auth,
        AuthUid,
        AuthEmail,
        Wildcard,
        Root,
        Data,
        NewData,
        Child,
        Val,
        Exists,
        HasChildren,
        IsString,
        IsNumber,
        IsBoolean,
        Length,
        List,
        Not,
        And,
        Or,
        Equal,
        NotEqual,
        Less,
        LessOrEqual,
        Greater,
        GreaterOrEqual,
        Plus
    };
    Kind kind = Literal;
    QJsonValue literal; // Literal
    QString name; // Wildcard
    std::vector<std::shared_ptr<const Node>> operands;
    // make sets this to one more than the deepest operand. In "a && b" both literals have depth 1
    // and the And node has depth 2.
    int depth = 1; // of the longest way down to a value, this node included
};

namespace {

using Node = RuleExpression::Node;
using NodePointer = std::shared_ptr<const Node>;

// Nesting of parentheses, calls, lists and ! deeper than this is refused, not recursed into.
constexpr int deepestNesting = 64;
// Evaluation recurses down the operands, so a longer way from the whole expression to one of
// its values is refused too: it bounds chains like "a && b && c ..." and
// ".child('a').child('b') ...", which nest nothing.
constexpr int deepestExpression = 256;

// offset is the index of the token's first character in the text. Error messages show it 1-based.
struct Token
{
    enum Kind { Name, Text, Number, Symbol, End };
    Kind kind = End;
    QString text;
    qsizetype offset = 0;
};

// What a part of an expression stands for, known before anything is evaluated.
enum class Type { Value, Auth, Token, Snapshot, List };

// Operators of the hosted rules language that this stand-in does not serve.
bool isUnservedOperator(QChar character)
{
    // These characters match no symbol of the tokenizer. Reporting them as unsupported, not as a
    // syntax error, keeps rules that are valid in the hosted language apart from malformed text,
    // for example "-1" or "a ? b : c".
    return QStringLiteral("-*/%?:").contains(character);
}

class Parser
{
public:
    Parser(const QString &text, const QStringList &wildcards, bool offersNewData)
        : text(text)
        , wildcards(wildcards)
        , offersNewData(offersNewData)
    { }

    // Tokenizes the whole text and parses one expression, which must be a value or bare auth and
    // must use up every token. Only the first fault is kept. On failure problem receives it and
    // null is returned, and usesNewData is written only on success.
    NodePointer parse(bool &usesNewData, QString &problem)
    {
        NodePointer top;
        Type type = Type::Value;
        if (tokenize() && (top = expression(type)) && expectValue(type)) {
            if (current().kind != Token::End)
                fail(current().offset);
        }
        // A null tree with no recorded fault still reports an error at character 1, so a failed
        // parse sets problem every time.
        if (!top && fault.isEmpty())
            fail(0);
        if (!fault.isEmpty()) {
            problem = fault;
            return nullptr;
        }
        usesNewData = readsNewData;
        return top;
    }

private:
    bool tokenize()
    {
        qsizetype index = 0;
        while (index < text.size()) {
            const QChar character = text.at(index);
            if (character.isSpace()) {
                ++index;
                continue;
            }
            Token token;
            token.offset = index;
            if (character.isLetter() || character == QLatin1Char('_')
                || character == QLatin1Char('$')) {
                qsizetype end = index + 1;
                while (end < text.size()
                    && (text.at(end).isLetterOrNumber() || text.at(end) == QLatin1Char('_')))
                    ++end;
                token.kind = Token::Name;
                token.text = text.mid(index, end - index);
                index = end;
            } else if (character.isDigit()) {
                qsizetype end = index;
                while (end < text.size()
                    && (text.at(end).isDigit() || text.at(end) == QLatin1Char('.')))
                    ++end;
                token.kind = Token::Number;
                token.text = text.mid(index, end - index);
                index = end;
            } else if (character == QLatin1Char('\'') || character == QLatin1Char('"')) {
                if (!readText(index, token))
                    return fail(index);
            } else {
                // Longer symbols come before their prefixes and the first match wins, so "!==" is
                // read as one token rather than "!" and "==", and "<=" is not read as "<".
                static const QStringList symbols {QStringLiteral("==="), QStringLiteral("!=="),
                    QStringLiteral("=="), QStringLiteral("!="), QStringLiteral("<="),
                    QStringLiteral(">="), QStringLiteral("<"), QStringLiteral(">"),
                    QStringLiteral("&&"), QStringLiteral("||"), QStringLiteral("!"),
                    QStringLiteral("+"), QStringLiteral("("), QStringLiteral(")"),
                    QStringLiteral("["), QStringLiteral("]"), QStringLiteral(","),
                    QStringLiteral(".")};
                for (const QString &symbol : symbols) {
                    if (QStringView(text).mid(index).startsWith(symbol)) {
                        token.text = symbol;
                        break;
                    }
                }
                if (token.text.isEmpty())
                    return isUnservedOperator(character) ? unsupported() : fail(index);
                token.kind = Token::Symbol;
                index += token.text.size();
            }
            tokens.push_back(token);
        }
        Token end;
        end.offset = text.size();
        tokens.push_back(end);
        return true;
    }

    // A quoted text with the escapes \\, \', \" and \n; false when it never ends.
    bool readText(qsizetype &index, Token &token)
    {
        // Any escaped character other than n stands for itself, so a backslash before 'x' gives
        // "x" and a backslash before the quote keeps the quote inside the text.
        const QChar quote = text.at(index);
        for (qsizetype at = index + 1; at < text.size(); ++at) {
            QChar character = text.at(at);
            if (character == quote) {
                token.kind = Token::Text;
                index = at + 1;
                return true;
            }
            if (character == QLatin1Char('\\')) {
                // A backslash as the very last character leaves the text unended.
                if (++at == text.size())
                    return false;
                character
                    = text.at(at) == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : text.at(at);
            }
            token.text.append(character);
        }
        return false;
    }

    const Token &current() const { return tokens.at(position); }
    bool isSymbol(const char *symbol) const
    {
        return current().kind == Token::Symbol && current().text == QLatin1String(symbol);
    }
    bool take(const char *symbol)
    {
        if (!isSymbol(symbol))
            return false;
        ++position;
        return true;
    }

    // Returns false so that callers can end with "return fail(...)". A later fault never replaces
    // the first one.
    bool fail(qsizetype offset)
    {
        if (fault.isEmpty())
            fault = QStringLiteral("syntax error at character %1 of \"%2\"")
                        .arg(offset + 1)
                        .arg(text);
        return false;
    }
    // Also returns false, and also keeps only the first fault.
    bool unsupported()
    {
        if (fault.isEmpty())
            fault = QStringLiteral("unsupported expression \"%1\"").arg(text);
        return false;
    }
    // The whole expression, and each operand of ==, !=, && and ||, may be a value or bare auth. A
    // snapshot, auth.token or a list in those places is unsupported.
    bool expectValue(Type type)
    {
        return type == Type::Value || type == Type::Auth || unsupported();
    }

    // Null past the deepest expression served, with the fault at the offset.
    NodePointer make(Node::Kind kind, std::vector<NodePointer> operands, qsizetype offset)
    {
        auto node = std::make_shared<Node>();
        node->kind = kind;
        for (const NodePointer &operand : operands)
            node->depth = std::max(node->depth, operand->depth + 1);
        node->operands = std::move(operands);
        if (node->depth > deepestExpression) {
            fail(offset);
            return nullptr;
        }
        return node;
    }

    // Binary operators by precedence, loosest first; unary ones bind tighter than all.
    struct Operator
    {
        const char *symbol;
        Node::Kind kind;
    };
    // There are five levels: ||, then &&, then equality, then ordering, then +. Each level loops,
    // so operators on one level associate to the left: "a + b + c" is (a + b) + c.
    static const std::vector<std::vector<Operator>> &binaryOperators()
    {
        static const std::vector<std::vector<Operator>> levels {{{"||", Node::Or}},
            {{"&&", Node::And}},
            {{"===", Node::Equal}, {"==", Node::Equal}, {"!==", Node::NotEqual},
                {"!=", Node::NotEqual}},
            {{"<", Node::Less}, {"<=", Node::LessOrEqual}, {">", Node::Greater},
                {">=", Node::GreaterOrEqual}},
            {{"+", Node::Plus}}};
        return levels;
    }

    NodePointer expression(Type &type) { return binary(0, type); }

    NodePointer binary(std::size_t level, Type &type)
    {
        if (level == binaryOperators().size())
            return unary(type);
        NodePointer left = binary(level + 1, type);
        while (left) {
            const Operator *found = nullptr;
            // Tokens are already whole symbols, so "===" as a token matches only the "==="
            // candidate and at most one candidate matches.
            for (const Operator &candidate : binaryOperators().at(level)) {
                if (isSymbol(candidate.symbol))
                    found = &candidate;
            }
            if (!found)
                break;
            const qsizetype offset = current().offset;
            ++position;
            Type rightType = Type::Value;
            NodePointer right = binary(level + 1, rightType);
            if (!right)
                return nullptr;
            // ==, !=, && and || also take auth, to compare with null; the others take values.
            const bool takesAuth = found->kind == Node::Equal || found->kind == Node::NotEqual
                || found->kind == Node::And || found->kind == Node::Or;
            // Ordering and + need values on both sides. "auth == null" is served, but "auth < 1"
            // and "data == null" are not.
            const bool served = takesAuth ? expectValue(type) && expectValue(rightType)
                                          : type == Type::Value && rightType == Type::Value;
            // unsupported() records the fault and returns false, so every unserved pairing ends
            // the parse here.
            if (!served && !unsupported())
                return nullptr;
            left = make(found->kind, {left, right}, offset);
            // Any binary result is a value, so "auth != null && auth.uid == $user" goes on with
            // Type::Value.
            type = Type::Value;
        }
        return left;
    }

    NodePointer unary(Type &type)
    {
        const qsizetype offset = current().offset;
        // "!!x" recurses once per '!', and each level counts toward the nesting limit. The operand
        // must be a value, so "!auth" is unsupported.
        if (!take("!"))
            return postfix(type);
        if (++nesting > deepestNesting) {
            fail(current().offset);
            return nullptr;
        }
        NodePointer operand = unary(type);
        --nesting;
        if (!operand || (type != Type::Value && !unsupported()))
            return nullptr;
        return make(Node::Not, {operand}, offset);
    }

    NodePointer postfix(Type &type)
    {
        NodePointer target = primary(type);
        // Members resolve by the current type. For "auth.token.email", Auth becomes Token and then
        // an AuthEmail node. auth.uid and auth.token.email replace the target with a leaf that has
        // no operands.
        while (target && take(".")) {
            if (current().kind != Token::Name) {
                fail(current().offset);
                return nullptr;
            }
            const QString member = current().text;
            const qsizetype offset = current().offset;
            ++position;
            if (type == Type::Auth && member == QStringLiteral("uid")) {
                target = make(Node::AuthUid, {}, offset);
                type = Type::Value;
            } else if (type == Type::Auth && member == QStringLiteral("token")) {
                type = Type::Token;
            } else if (type == Type::Token && member == QStringLiteral("email")) {
                target = make(Node::AuthEmail, {}, offset);
                type = Type::Value;
            } else if (type == Type::Value && member == QStringLiteral("length")
                && !isSymbol("(")) {
                target = make(Node::Length, {target}, offset);
            } else if (type == Type::Snapshot && isSymbol("(")) {
                target = call(target, member, offset, type);
            } else {
                unsupported();
                return nullptr;
            }
        }
        return target;
    }

    // Expressions separated by commas up to the closing symbol, which is taken too.
    bool items(const char *closing, std::vector<NodePointer> &nodes, std::vector<Type> &types)
    {
        // Each list or argument group counts as one nesting level. Every item after the first
        // needs a comma before it, so "child('a' 'b')" fails at 'b'. Empty groups such as "()" and
        // "[]" are accepted.
        if (++nesting > deepestNesting)
            return fail(current().offset);
        while (!take(closing)) {
            if (!nodes.empty() && !take(","))
                return fail(current().offset);
            Type type = Type::Value;
            NodePointer node = expression(type);
            if (!node)
                return false;
            nodes.push_back(node);
            types.push_back(type);
        }
        --nesting;
        return true;
    }

    // A method of a snapshot: child, val, exists, hasChildren, isString, isNumber, isBoolean.
    NodePointer call(const NodePointer &target, const QString &method, qsizetype offset, Type &type)
    {
        // This cannot fail, since postfix calls call only while "(" is current.
        take("(");
        std::vector<NodePointer> arguments;
        std::vector<Type> argumentTypes;
        if (!items(")", arguments, argumentTypes))
            return nullptr;

        Node::Kind kind = Node::Val;
        type = Type::Value;
        // child takes one value and yields a snapshot, so calls chain, as in
        // "data.child('a').val()". hasChildren takes nothing or one list.
        if (method == QStringLiteral("child") && arguments.size() == 1
            && argumentTypes.front() == Type::Value) {
            kind = Node::Child;
            type = Type::Snapshot;
        } else if (method == QStringLiteral("val") && arguments.empty()) {
            kind = Node::Val;
        } else if (method == QStringLiteral("exists") && arguments.empty()) {
            kind = Node::Exists;
        } else if (method == QStringLiteral("hasChildren")
            && (arguments.empty()
                || (arguments.size() == 1 && argumentTypes.front() == Type::List))) {
            kind = Node::HasChildren;
        } else if (method == QStringLiteral("isString") && arguments.empty()) {
            kind = Node::IsString;
        } else if (method == QStringLiteral("isNumber") && arguments.empty()) {
            kind = Node::IsNumber;
        } else if (method == QStringLiteral("isBoolean") && arguments.empty()) {
            kind = Node::IsBoolean;
        } else {
            unsupported();
            return nullptr;
        }
        // The snapshot goes first, so evaluate finds it at operand 0 and the arguments from
        // operand 1.
        arguments.insert(arguments.begin(), target);
        return make(kind, std::move(arguments), offset);
    }

    NodePointer primary(Type &type)
    {
        const Token token = current();
        type = Type::Value;
        if (token.kind == Token::End) {
            fail(token.offset);
            return nullptr;
        }
        ++position;
        if (token.kind == Token::Text || token.kind == Token::Number) {
            bool isNumber = true;
            // Text tokens are converted too, but only a number that fails to convert, such as
            // "1.2.3", is a syntax error.
            const double number = token.text.toDouble(&isNumber);
            if (token.kind == Token::Number && !isNumber) {
                fail(token.offset);
                return nullptr;
            }
            // Built directly rather than through make, with depth 1.
            auto node = std::make_shared<Node>();
            node->literal = token.kind == Token::Text ? QJsonValue(token.text) : QJsonValue(number);
            return node;
        }
        if (token.kind == Token::Symbol) {
            if (token.text == QStringLiteral("("))
                return parenthesised(type);
            if (token.text == QStringLiteral("["))
                return list(type);
            fail(token.offset);
            return nullptr;
        }
        return name(token, type);
    }

    NodePointer parenthesised(Type &type)
    {
        if (++nesting > deepestNesting) {
            fail(current().offset);
            return nullptr;
        }
        NodePointer inner = expression(type);
        if (inner && !take(")")) {
            fail(current().offset);
            return nullptr;
        }
        --nesting;
        return inner;
    }

    // ['a', 'b']: the keys of hasChildren.
    NodePointer list(Type &type)
    {
        // The '[' was already taken by primary, so its offset sits one token back.
        const qsizetype offset = tokens.at(position - 1).offset;
        std::vector<NodePointer> elements;
        std::vector<Type> elementTypes;
        if (!items("]", elements, elementTypes))
            return nullptr;
        for (Type elementType : elementTypes) {
            if (elementType != Type::Value && !unsupported())
                return nullptr;
        }
        type = Type::List;
        return make(Node::List, std::move(elements), offset);
    }

    // A name may be a '$' wildcard, which must be one of the wildcards given to the parser. It may
    // also be true, false or null, auth, root, or data. newData is accepted only when
    // offersNewData is set, and its use is recorded so callers know to supply it.
    NodePointer name(const Token &token, Type &type)
    {
        const QString &word = token.text;
        if (word.startsWith(QLatin1Char('$'))) {
            if (!wildcards.contains(word)) {
                if (fault.isEmpty())
                    fault = word + QStringLiteral(" is no wildcard above this rule");
                return nullptr;
            }
            auto node = std::make_shared<Node>();
            node->kind = Node::Wildcard;
            node->name = word;
            return node;
        }
        if (word == QStringLiteral("true") || word == QStringLiteral("false")
            || word == QStringLiteral("null")) {
            auto node = std::make_shared<Node>();
            node->literal = word == QStringLiteral("null")
                ? QJsonValue()
                : QJsonValue(word == QStringLiteral("true"));
            return node;
        }
        if (word == QStringLiteral("auth")) {
            type = Type::Auth;
            return make(Node::Auth, {}, token.offset);
        }
        if (word == QStringLiteral("root") || word == QStringLiteral("data")
            || (word == QStringLiteral("newData") && offersNewData)) {
            type = Type::Snapshot;
            if (word == QStringLiteral("newData"))
                readsNewData = true;
            return make(word == QStringLiteral("root")
                    ? Node::Root
                    : (word == QStringLiteral("data") ? Node::Data : Node::NewData),
                {}, token.offset);
        }
        unsupported();
        return nullptr;
    }

    const QString &text;
    const QStringList &wildcards;
    const bool offersNewData;
    std::vector<Token> tokens;
    std::size_t position = 0;
    int nesting = 0;
    bool readsNewData = false;
    QString fault;
};

// A value met while an expression is worked out.
struct Value
{
    // Failure is the default kind, so Value() is a failure. Object stands for both objects and
    // arrays and keeps none of their content.
    enum Kind { Failure, Null, Boolean, Number, Text, Object, Auth, Snapshot, List };
    Kind kind = Failure;
    bool boolean = false;
    double number = 0;
    QString text;
    QJsonValue node; // Snapshot: what is stored there, undefined or null when nothing is
    QStringList keys; // List

    // JSON null and undefined both become Null.
    static Value of(const QJsonValue &json)
    {
        Value value;
        switch (json.type()) {
        case QJsonValue::Bool:
            value.kind = Boolean;
            value.boolean = json.toBool();
            break;
        case QJsonValue::Double:
            value.kind = Number;
            value.number = json.toDouble();
            break;
        case QJsonValue::String:
            value.kind = Text;
            value.text = json.toString();
            break;
        case QJsonValue::Object:
        case QJsonValue::Array:
            value.kind = Object;
            break;
        default:
            value.kind = Null;
            break;
        }
        return value;
    }
    static Value ofBoolean(bool boolean)
    {
        Value value;
        value.kind = Boolean;
        value.boolean = boolean;
        return value;
    }
    static Value snapshot(const QJsonValue &node)
    {
        Value value;
        value.kind = Snapshot;
        value.node = node;
        return value;
    }
};

// The node at a child path: one or more keys joined by '/', each a valid key. Anything else
// (a missing value, a number, an empty text, "..", "a//b") is a failure, never the parent.
Value childOf(const Value &snapshot, const Value &path)
{
    // On {"a":{"b":1}}, the path "a/b" gives a snapshot of 1. The path "a/c" gives a snapshot of
    // undefined, whose exists() is false, rather than a failure.
    if (path.kind != Value::Text || path.text.isEmpty())
        return Value();
    QJsonValue node = snapshot.node;
    const QStringList keys = path.text.split(QLatin1Char('/'));
    for (const QString &key : keys) {
        if (!DatabaseValues::isValidKey(key))
            return Value();
        // toObject on a leaf yields an empty object, so going below a leaf gives undefined, not a
        // failure.
        node = node.toObject().value(key);
    }
    return Value::snapshot(node);
}

bool sameValue(const Value &left, const Value &right)
{
    // Different kinds are never equal, so 1 == '1' is false rather than a failure, and auth ==
    // null is true only when signed out.
    if (left.kind != right.kind)
        return false;
    switch (left.kind) {
    case Value::Null:
        return true;
    case Value::Boolean:
        return left.boolean == right.boolean;
    case Value::Number:
        return left.number == right.number;
    case Value::Text:
        return left.text == right.text;
    default:
        return false; // objects and the account are never equal to anything
    }
}

// The recursion follows the tree, so its depth is bounded by deepestExpression.
Value evaluate(const Node &node, const RuleExpression::Context &context)
{
    const auto operand = [&node, &context](std::size_t index) {
        return evaluate(*node.operands.at(index), context);
    };
    switch (node.kind) {
    case Node::Literal:
        return Value::of(node.literal);
    case Node::Auth: {
        Value value;
        // Signed out, auth is Null, so "auth != null" tests whether someone is signed in.
        value.kind = context.uid ? Value::Auth : Value::Null;
        return value;
    }
    case Node::AuthUid:
        // Signed out, auth.uid is a failure, not null, so "auth.uid == 'x'" then denies through
        // the failure.
        return context.uid ? Value::of(*context.uid) : Value();
    case Node::AuthEmail:
        if (!context.uid)
            return Value();
        // A signed-in account with an empty email gives null for auth.token.email.
        return context.email.isEmpty() ? Value::of(QJsonValue()) : Value::of(context.email);
    case Node::Wildcard: {
        const QString key = context.wildcards.value(node.name);
        // A wildcard value that is not a valid key is a failure rather than a text.
        return DatabaseValues::isValidKey(key) ? Value::of(key) : Value();
    }
    case Node::Root:
        return Value::snapshot(context.root);
    case Node::Data:
        return Value::snapshot(context.data);
    case Node::NewData:
        return Value::snapshot(context.newData);
    case Node::Child: {
        const Value target = operand(0);
        return target.kind == Value::Snapshot ? childOf(target, operand(1)) : Value();
    }
    case Node::Val: {
        const Value target = operand(0);
        return target.kind == Value::Snapshot ? Value::of(target.node) : Value();
    }
    case Node::Exists: {
        const Value target = operand(0);
        if (target.kind != Value::Snapshot)
            return Value();
        // A node holding null and one holding nothing both count as not existing.
        return Value::ofBoolean(!target.node.isNull() && !target.node.isUndefined());
    }
    case Node::HasChildren: {
        const Value target = operand(0);
        if (target.kind != Value::Snapshot)
            return Value();
        const QJsonObject children = target.node.toObject();
        // Without a list, the result is true for an object with at least one child. Any non-object
        // node has none.
        if (node.operands.size() == 1)
            return Value::ofBoolean(!children.isEmpty());
        const Value wanted = operand(1);
        if (wanted.kind != Value::List)
            return Value();
        // Keys are checked in order. With ['a','b'] and children {a}, the result is false. An
        // invalid key met before a missing one makes the whole call a failure.
        for (const QString &key : wanted.keys) {
            if (!DatabaseValues::isValidKey(key))
                return Value();
            if (!children.contains(key))
                return Value::ofBoolean(false);
        }
        return Value::ofBoolean(true);
    }
    case Node::IsString:
    case Node::IsNumber:
    case Node::IsBoolean: {
        const Value target = operand(0);
        if (target.kind != Value::Snapshot)
            return Value();
        const QJsonValue::Type wanted = node.kind == Node::IsString
            ? QJsonValue::String
            : (node.kind == Node::IsNumber ? QJsonValue::Double : QJsonValue::Bool);
        return Value::ofBoolean(target.node.type() == wanted);
    }
    case Node::Length: {
        // The length of a text, in UTF-16 units as in the hosted service's script language.
        const Value target = operand(0);
        // The length of "héllo" is 5, and a character outside the basic plane counts as 2.
        return target.kind == Value::Text ? Value::of(double(target.text.size())) : Value();
    }
    case Node::List: {
        Value list;
        list.kind = Value::List;
        for (std::size_t index = 0; index < node.operands.size(); ++index) {
            const Value element = operand(index);
            // A list holds only texts; a number or a snapshot in it fails the whole list.
            if (element.kind != Value::Text)
                return Value();
            list.keys.append(element.text);
        }
        return list;
    }
    case Node::Not: {
        const Value value = operand(0);
        return value.kind == Value::Boolean ? Value::ofBoolean(!value.boolean) : Value();
    }
    case Node::And:
    case Node::Or: {
        const Value left = operand(0);
        if (left.kind != Value::Boolean)
            return Value();
        // && stops at false, || at true, as in the hosted service.
        if (left.boolean == (node.kind == Node::Or))
            return left;
        const Value right = operand(1);
        return right.kind == Value::Boolean ? right : Value();
    }
    case Node::Equal:
    case Node::NotEqual: {
        const Value left = operand(0);
        const Value right = operand(1);
        // Only a Failure on either side makes equality fail. Null, objects and auth go to
        // sameValue.
        if (left.kind == Value::Failure || right.kind == Value::Failure)
            return Value();
        return Value::ofBoolean(sameValue(left, right) == (node.kind == Node::Equal));
    }
    case Node::Less:
    case Node::LessOrEqual:
    case Node::Greater:
    case Node::GreaterOrEqual: {
        const Value left = operand(0);
        const Value right = operand(1);
        // Ordering needs two numbers; texts are not ordered and give a failure.
        if (left.kind != Value::Number || right.kind != Value::Number)
            return Value();
        switch (node.kind) {
        case Node::Less:
            return Value::ofBoolean(left.number < right.number);
        case Node::LessOrEqual:
            return Value::ofBoolean(left.number <= right.number);
        case Node::Greater:
            return Value::ofBoolean(left.number > right.number);
        default:
            return Value::ofBoolean(left.number >= right.number);
        }
    }
    case Node::Plus: {
        const Value left = operand(0);
        const Value right = operand(1);
        // + joins two texts or adds two numbers. Mixed operands such as 'a' + 1 are a failure.
        if (left.kind == Value::Text && right.kind == Value::Text)
            return Value::of(left.text + right.text);
        if (left.kind == Value::Number && right.kind == Value::Number)
            return Value::of(left.number + right.number);
        return Value();
    }
    }
    // Reached only for a kind with no case above, which yields a failure.
    return Value();
}

} // namespace

// Returns null with problem filled when parsing fails. Otherwise the expression also records
// whether it reads newData.
std::shared_ptr<const RuleExpression> RuleExpression::parse(
    const QString &text, const QStringList &wildcards, bool offersNewData, QString &problem)
{
    Parser parser(text, wildcards, offersNewData);
    auto expression = std::make_shared<RuleExpression>();
    expression->top = parser.parse(expression->usesNewData, problem);
    if (!expression->top)
        return nullptr;
    return expression;
}

bool RuleExpression::grants(const Context &context) const
{
    // Anything but a Boolean true denies, including a failure, a number or a non-empty text.
    const Value value = evaluate(*top, context);
    return value.kind == Value::Boolean && value.boolean;
}
