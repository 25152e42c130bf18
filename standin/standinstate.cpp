#include "standinstate.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

QJsonValue readJsonFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonValue();
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.isObject() ? QJsonValue(document.object()) : QJsonValue();
}

QJsonValue childOf(const QJsonValue &node, const QString &key)
{
    if (node.isObject())
        return node.toObject().value(key);
    if (node.isArray()) {
        bool isIndex = false;
        const int index = key.toInt(&isIndex);
        if (isIndex && index >= 0 && index < node.toArray().size())
            return node.toArray().at(index);
    }
    return QJsonValue();
}

QJsonObject asObject(const QJsonValue &node)
{
    if (node.isObject())
        return node.toObject();
    QJsonObject object;
    if (node.isArray()) {
        const QJsonArray array = node.toArray();
        for (int index = 0; index < array.size(); ++index)
            object.insert(QString::number(index), array.at(index));
    }
    return object;
}

bool isEmptyNode(const QJsonValue &value)
{
    return value.isNull() || value.isUndefined() || (value.isObject() && value.toObject().isEmpty())
        || (value.isArray() && value.toArray().isEmpty());
}

// Writing null or an empty object removes a node, as the database does.
QJsonValue withValue(
    const QJsonValue &node, const QStringList &keys, int depth, const QJsonValue &value)
{
    if (depth == keys.size())
        return isEmptyNode(value) ? QJsonValue() : value;
    QJsonObject object = asObject(node);
    const QJsonValue child = withValue(childOf(node, keys.at(depth)), keys, depth + 1, value);
    if (isEmptyNode(child))
        object.remove(keys.at(depth));
    else
        object.insert(keys.at(depth), child);
    return object.isEmpty() ? QJsonValue() : QJsonValue(object);
}

} // namespace

StandInState::StandInState(const QString &dataFolder)
    : folder(dataFolder)
{
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    tree = readJsonFile(folder + QStringLiteral("/database.json"));
    records = readJsonFile(folder + QStringLiteral("/services.json")).toObject();
}

QJsonValue StandInState::value(const QStringList &keys) const
{
    QJsonValue node = tree;
    for (const QString &key : keys)
        node = childOf(node, key);
    return node.isUndefined() ? QJsonValue() : node;
}

void StandInState::setValue(const QStringList &keys, const QJsonValue &value)
{
    tree = withValue(tree, keys, 0, value);
    save(QStringLiteral("database.json"), tree.isObject() ? tree : QJsonObject());
}

QJsonObject StandInState::record(const QString &name) const
{
    return records.value(name).toObject();
}

void StandInState::setRecord(const QString &name, const QJsonObject &record)
{
    records.insert(name, record);
    save(QStringLiteral("services.json"), records);
}

bool StandInState::appendToOutbox(const QString &message) const
{
    if (folder.isEmpty())
        return true;
    QFile outbox(folder + QStringLiteral("/outbox.txt"));
    if (!outbox.open(QIODevice::Append | QIODevice::Text))
        return false;
    const QByteArray bytes = message.toUtf8();
    const bool written = outbox.write(bytes) == bytes.size() && outbox.flush();
    outbox.close();
    return written && outbox.error() == QFileDevice::NoError;
}

void StandInState::save(const QString &name, const QJsonValue &value) const
{
    if (folder.isEmpty())
        return;
    QSaveFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented));
    file.commit();
}
