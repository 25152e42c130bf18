#include "databasevalues.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// The highest index that an array answer may have; past it keys stay object keys.
constexpr qint64 highestIndex = 0x7fffffff;

// A key that is an array index: digits without a leading zero, within range.
bool indexOf(const QString &key, qint64 &index)
{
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
    const QJsonObject object = value.toObject();
    for (auto member = object.begin(); member != object.end(); ++member) {
        if (!DatabaseValues::isValidKey(member.key()) || !keysValid(member.value()))
            return false;
    }
    return true;
}

} // namespace

namespace DatabaseValues {

bool isValidKey(const QString &key)
{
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
    return pathDepth + depthOf(value) <= maximumDepth && keysValid(value);
}

QJsonValue storedForm(const QJsonValue &value)
{
    QJsonObject kept;
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (qsizetype index = 0; index < array.size(); ++index) {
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
    return kept.isEmpty() ? QJsonValue() : QJsonValue(kept);
}

QJsonValue answeredForm(const QJsonValue &value)
{
    if (!value.isObject())
        return value;
    const QJsonObject object = value.toObject();
    QJsonObject answered;
    qint64 highest = -1;
    bool allIndexes = true;
    for (auto member = object.begin(); member != object.end(); ++member) {
        qint64 index = 0;
        if (indexOf(member.key(), index))
            highest = qMax(highest, index);
        else
            allIndexes = false;
        answered.insert(member.key(), answeredForm(member.value()));
    }
    if (!allIndexes || answered.isEmpty() || 2 * qint64(answered.size()) <= highest + 1)
        return answered;
    QJsonArray array;
    for (qint64 index = 0; index <= highest; ++index) {
        const QString key = QString::number(index);
        array.append(answered.contains(key) ? answered.value(key) : QJsonValue());
    }
    return array;
}

} // namespace DatabaseValues
