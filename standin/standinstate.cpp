#include "standinstate.h"

#include "databasevalues.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

bool writeWhole(QFileDevice &file, const QByteArray &contents)
{
    // A short write on a full disk still lets QSaveFile::commit() succeed: count the bytes.
    return file.write(contents) == contents.size() && file.flush();
}

// The tree holds objects and scalars only (see DatabaseValues::storedForm).
QJsonValue childOf(const QJsonValue &node, const QString &key)
{
    return node.toObject().value(key);
}

} // namespace

StandInState::StandInState(const QString &dataFolder)
    : folder(dataFolder)
    , writer(writeWhole)
{
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    tree = DatabaseValues::storedForm(load(QStringLiteral("database.json")));
    if (error.isEmpty())
        records = load(QStringLiteral("services.json")).toObject();
}

// A missing file is an empty one; a file that is there must parse, or nothing is served.
QJsonValue StandInState::load(const QString &name)
{
    QFile file(folder + QLatin1Char('/') + name);
    if (!file.exists())
        return QJsonValue();
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.fileName() + QStringLiteral(": ") + file.errorString();
        return QJsonValue();
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        error = file.fileName() + QStringLiteral(": at byte %1: ").arg(parseError.offset)
            + parseError.errorString();
        return QJsonValue();
    }
    if (!document.isObject()) {
        error = file.fileName() + QStringLiteral(": no JSON object");
        return QJsonValue();
    }
    return document.object();
}

QJsonValue StandInState::value(const QStringList &keys) const
{
    QJsonValue node = tree;
    for (const QString &key : keys)
        node = childOf(node, key);
    return node.isUndefined() ? QJsonValue() : node;
}

bool StandInState::setValue(const QStringList &keys, const QJsonValue &value)
{
    return setValues({{keys, value}});
}

bool StandInState::setValues(const QList<std::pair<QStringList, QJsonValue>> &changes)
{
    QJsonValue changed = tree;
    for (const auto &[keys, value] : changes)
        changed = DatabaseValues::withValue(changed, keys, DatabaseValues::storedForm(value));
    if (!save(QStringLiteral("database.json"), changed.toObject()))
        return false;
    tree = changed;
    return true;
}

QJsonObject StandInState::record(const QString &name) const
{
    return records.value(name).toObject();
}

bool StandInState::setRecord(const QString &name, const QJsonObject &record)
{
    QJsonObject changed = records;
    changed.insert(name, record);
    if (!save(QStringLiteral("services.json"), changed))
        return false;
    records = changed;
    return true;
}

bool StandInState::save(const QString &name, const QJsonObject &contents) const
{
    return folder.isEmpty()
        || writeFile(name, QJsonDocument(contents).toJson(QJsonDocument::Indented));
}

bool StandInState::writeFile(const QString &name, const QByteArray &contents) const
{
    if (folder.isEmpty())
        return true;
    QSaveFile file(folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (!writer(file, contents)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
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
