/*
 * Holds the database tree and the service records in memory and, with a data folder, mirrors each
 * in its own JSON file, database.json and services.json. Every change is built on a copy, saved
 * through the replaceable writer into a QSaveFile, and adopted only once the save succeeded, so a
 * failed save leaves what is served unchanged. Loading stops at the first file that is unreadable,
 * unparsable or not an object, and that reason is kept for loadError().
 */
#include "standinstate.h"

#include "databasevalues.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace {

// The default writer; flush pushes the buffered bytes to the file before commit.
bool writeWhole(QFileDevice &file, const QByteArray &contents)
{
    // A short write on a full disk still lets QSaveFile::commit() succeed: count the bytes.
    return file.write(contents) == contents.size() && file.flush();
}

// The client hears only that its change failed: whoever runs the stand-in learns why here.
void reportUnsaved(const QFileDevice &file)
{
    // A writer that returns false with no file error, as on a short write, is reported with the
    // generic reason.
    const QString reason = file.error() != QFileDevice::NoError
        ? file.errorString()
        : QStringLiteral("not every byte was written");
    qWarning(
        "yorn-standin: %s could not be saved: %s", qPrintable(file.fileName()), qPrintable(reason));
}

// The tree holds objects and scalars only (see DatabaseValues::storedForm).
QJsonValue childOf(const QJsonValue &node, const QString &key)
{
    // A scalar or missing node gives an empty object, so every lookup below it yields undefined.
    return node.toObject().value(key);
}

} // namespace

StandInState::StandInState(const QString &dataFolder)
    : folder(dataFolder)
    , writer(writeWhole)
{
    if (folder.isEmpty())
        return;
    // The folder is created when missing, so later saves can write into it.
    QDir().mkpath(folder);
    tree = DatabaseValues::storedForm(load(QStringLiteral("database.json")));
    // services.json is read only after database.json loaded, so error names the first file that
    // failed.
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
    // A key missing anywhere on the path reads as null, never as undefined.
    return node.isUndefined() ? QJsonValue() : node;
}

bool StandInState::setValue(const QStringList &keys, const QJsonValue &value)
{
    return setValues({{keys, value}});
}

bool StandInState::setValues(const QList<std::pair<QStringList, QJsonValue>> &changes)
{
    // The change is built on a copy and saved first; the tree is replaced only after the save
    // succeeds.
    const QJsonValue changed = treeWith(changes);
    if (!save(QStringLiteral("database.json"), changed.toObject()))
        return false;
    tree = changed;
    return true;
}

QJsonValue StandInState::treeWith(const QList<std::pair<QStringList, QJsonValue>> &changes) const
{
    QJsonValue changed = tree;
    // Changes are applied in order, each on the result of the earlier ones, so a later change to
    // the same keys prevails.
    for (const auto &[keys, value] : changes)
        changed = DatabaseValues::withValue(changed, keys, DatabaseValues::storedForm(value));
    return changed;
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

bool StandInState::setRecordAndValue(const QString &name, const QJsonObject &record,
    const QStringList &keys, const QJsonValue &value)
{
    QJsonObject changedRecords = records;
    changedRecords.insert(name, record);
    const QJsonValue changedTree = treeWith({{keys, value}});
    // The records are saved first, then the tree; in memory both saves succeed.
    if (!save(QStringLiteral("services.json"), changedRecords))
        return false;
    if (!save(QStringLiteral("database.json"), changedTree.toObject())) {
        // Two files, saved one after the other: the first goes back to what is still served.
        save(QStringLiteral("services.json"), records);
        return false;
    }
    records = changedRecords;
    tree = changedTree;
    return true;
}

bool StandInState::save(const QString &name, const QJsonObject &contents) const
{
    // In memory every save succeeds.
    return folder.isEmpty()
        || writeFile(name, QJsonDocument(contents).toJson(QJsonDocument::Indented));
}

bool StandInState::writeFile(const QString &name, const QByteArray &contents) const
{
    if (folder.isEmpty())
        return true;
    QSaveFile file(folder + QLatin1Char('/') + name);
    // QSaveFile writes to a temporary file, and commit replaces the target only when every step
    // succeeded; cancelWriting drops the temporary file otherwise.
    if (file.open(QIODevice::WriteOnly) && writer(file, contents) && file.commit())
        return true;
    reportUnsaved(file);
    file.cancelWriting();
    return false;
}

bool StandInState::appendToOutbox(const QString &message) const
{
    if (folder.isEmpty())
        return true;
    QFile outbox(folder + QStringLiteral("/outbox.txt"));
    const QByteArray bytes = message.toUtf8();
    const bool written = outbox.open(QIODevice::Append | QIODevice::Text)
        && outbox.write(bytes) == bytes.size() && outbox.flush();
    // Closed before the error is read, so a failure while closing counts as well.
    outbox.close();
    if (written && outbox.error() == QFileDevice::NoError)
        return true;
    reportUnsaved(outbox);
    return false;
}
