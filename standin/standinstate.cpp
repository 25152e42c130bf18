#include "standinstate.h"

#include "databasevalues.h"

#include <QDir>
#include <QFile>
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

// The tree holds objects and scalars only (see DatabaseValues::storedForm).
QJsonValue childOf(const QJsonValue &node, const QString &key)
{
    return node.toObject().value(key);
}

} // namespace

StandInState::StandInState(const QString &dataFolder)
    : folder(dataFolder)
{
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    tree = DatabaseValues::storedForm(readJsonFile(folder + QStringLiteral("/database.json")));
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
    tree = DatabaseValues::withValue(tree, keys, DatabaseValues::storedForm(value));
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
