/*
 * Converts JSON between the forms clients send, the database keeps and the database answers with,
 * and checks keys and nesting depth. storedForm turns arrays into index-keyed objects and drops
 * nulls and empty containers. withValue grafts a stored value into a tree along a key path and
 * prunes parents it leaves empty. answeredForm turns dense index-keyed objects back into arrays,
 * while isValidKey and fitsBelow bound keys and depth.
 */
#include "databasevalues.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// The highest index that an array answer may have; past it keys stay object keys.
constexpr qint64 highestIndex = 0x7fffffff;

// A key that is an array index: digits without a leading zero, within range.
bool indexOf(const QString &key, qint64 &index)
{
    // Keys longer than ten digits are refused before conversion, so toLongLong cannot overflow;
    // "07" is refused, "0" is taken, and "2147483648" fails the range test below.
    if (key.isEmpty() || key.size() > 10 || (key.size() > 1 && key.startsWith(QLatin1Char('0'))))
        return false;
    for (const QChar character : key) {
        if (character < QLatin1Char('0') || character > QLatin1Char('9'))
            return false;
    }
    index = key.toLongLong();
    return index <= highestIndex;
}

int depthOf(const QJsonValue &value)
{
    // Scalars and empty containers are 0 deep, and each level of nesting adds one: {"a":{"b":1}}
    // is 2.
    int deepest = 0;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto member = object.begin(); member != object.end(); ++member)
            deepest = qMax(deepest, 1 + depthOf(member.value()));
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue &element : array)
            deepest = qMax(deepest, 1 + depthOf(element));
    }
    return deepest;
}

bool keysValid(const QJsonValue &value)
{
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (const QJsonValue &element : array) {
            if (!keysValid(element))
                return false;
        }
        return true;
    }
    // A scalar gives an empty object here and passes; array positions are not checked as keys,
    // only object member names.
    const QJsonObject object = value.toObject();
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (!DatabaseValues::isValidKey(member.key()) || !keysValid(member.value()))
            return false;
    }
    return true;
}

QJsonValue withValueFrom(
    const QJsonValue &node, const QStringList &keys, qsizetype depth, const QJsonValue &value)
{
    if (depth == keys.size())
        return value;
    // A scalar or absent node becomes an empty object, so a write below a scalar replaces it.
    QJsonObject object = node.toObject();
    const QJsonValue child = withValueFrom(object.value(keys.at(depth)), keys, depth + 1, value);
    if (child.isNull())
        object.remove(keys.at(depth));
    else
        object.insert(keys.at(depth), child);
    // For {"a":{"b":1}}, the keys [a,b] and null, the inner object empties to null, which removes
    // "a" and makes the whole result null.
    return object.isEmpty() ? QJsonValue() : QJsonValue(object);
}

} // namespace

namespace DatabaseValues {

QJsonValue withValue(const QJsonValue &node, const QStringList &keys, const QJsonValue &value)
{
    return withValueFrom(node, keys, 0, value);
}

bool isValidKey(const QString &key)
{
    // The limit counts UTF-8 bytes: 300 characters of three bytes each come to 900 and are
    // refused.
    if (key.isEmpty() || key.toUtf8().size() > maximumKeyBytes)
        return false;
    for (const QChar character : key) {
        if (character.unicode() < 0x20 || character.unicode() == 0x7f
            || QStringLiteral(".$#[]/").contains(character))
            return false;
    }
    return true;
}

bool fitsBelow(const QJsonValue &value, int pathDepth)
{
    // For a path 31 deep, {"a":1} fits at 32, while {"a":{"b":1}} reaches 33 and is refused.
    return pathDepth + depthOf(value) <= maximumDepth && keysValid(value);
}

QJsonValue storedForm(const QJsonValue &value)
{
    QJsonObject kept;
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype index = 0; index < array.size(); ++index) {
            // Keys come from array positions, so [null, 5] is kept as {"1":5}.
            const QJsonValue element = storedForm(array.at(index));
            if (!element.isNull())
                kept.insert(QString::number(index), element);
        }
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto member = object.begin(); member != object.end(); ++member) {
            const QJsonValue child = storedForm(member.value());
            if (!child.isNull())
                kept.insert(member.key(), child);
        }
    } else {
        return value.isUndefined() ? QJsonValue() : value;
    }
    // An emptied container becomes null, so its parent drops it too: {"a":{"b":null}} is null.
    return kept.isEmpty() ? QJsonValue() : QJsonValue(kept);
}

namespace {

// Sets `answered` to the form of `value` the service answers with and returns whether that
// differs from the stored form: objects none of whose members change are answered as stored,
// without being copied member by member.
bool answer(const QJsonValue &value, QJsonValue &answered)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    // This copy is rewritten only where a member's answer differs.
    QJsonObject members = object;
    bool changed = false;
    qint64 highest = -1;
    bool allIndexes = true;
    for (auto member = object.begin(); member != object.end(); ++member) {
        qint64 index = 0;
        if (indexOf(member.key(), index))
            highest = qMax(highest, index);
        else
            allIndexes = false;
        QJsonValue memberAnswer;
        if (answer(member.value(), memberAnswer)) {
            members.insert(member.key(), memberAnswer);
            changed = true;
        }
    }
    // Every key must be an index, and more than half of the slots must be filled. Keys 0, 1 and 3
    // give highest 3 and size 3, so 6 > 4 and the result is an array. Keys 0 and 5 give 4 <= 6, so
    // the value stays an object, as an empty one always does.
    if (!allIndexes || members.isEmpty() || 2 * qint64(members.size()) <= highest + 1) {
        if (changed)
            answered = members;
        return changed;
    }
    QJsonArray array;
    for (qint64 index = 0; index <= highest; ++index) {
        const QString key = QString::number(index);
        // Gaps are filled with null.
        array.append(members.contains(key) ? members.value(key) : QJsonValue());
    }
    answered = array;
    return true;
}

} // namespace

QJsonValue answeredForm(const QJsonValue &value)
{
    QJsonValue answered;
    // Values that need no change are returned as they came.
    return answer(value, answered) ? answered : value;
}

} // namespace DatabaseValues
