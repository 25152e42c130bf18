#ifndef DATABASEVALUES_H
#define DATABASEVALUES_H

#include <QJsonValue>
#include <QString>
#include <QStringList>

// How the realtime database shapes the values it keeps and answers with.
namespace DatabaseValues {

// The documented limits: a path with its value at most 32 levels deep, a key at most 768
// bytes of UTF-8.
constexpr int maximumDepth = 32;
constexpr int maximumKeyBytes = 768;

// A key without ., $, #, [, ], / and ASCII control characters, and not too long.
bool isValidKey(const QString &key);
// Whether every key of the value is valid and the value fits below a path of this depth.
bool fitsBelow(const QJsonValue &value, int pathDepth);

// The form kept: arrays become objects keyed by index, and nulls, empty objects and empty
// arrays vanish, along with every parent that they leave empty; null when nothing is left.
QJsonValue storedForm(const QJsonValue &value);
// The node with the value put at the path of keys below it: a value that keeps nothing removes
// the node there and every parent that it leaves empty. The value must be in the stored form.
QJsonValue withValue(const QJsonValue &node, const QStringList &keys, const QJsonValue &value);
// The form answered: an object whose keys are all indexes, with more than half of the slots up
// to its highest index filled, is an array with nulls in the gaps.
QJsonValue answeredForm(const QJsonValue &value);

} // namespace DatabaseValues

#endif
