#ifndef STANDINSTATE_H
#define STANDINSTATE_H

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class QFileDevice;

// Everything the stand-in keeps: the database tree and the other services' records.
// With a data folder each part is saved to a JSON file of its own after every change, and a
// change that could not be saved whole is not made: what the stand-in serves is always what a
// restart would read back. Each file that could not be written is named in the log, with why.
class StandInState
{
public:
    // Puts a data file's whole contents into the file opened for them; true only when every
    // byte was taken. Tests replace it to meet a full disk or a folder that takes no files.
    using Writer = std::function<bool(QFileDevice &file, const QByteArray &contents)>;

    explicit StandInState(const QString &dataFolder = QString());

    // Why the data folder's files could not be read ("<file>:<line>:<column>: <reason>"); empty
    // when they were, or when there were none.
    QString loadError() const { return error; }

    QJsonValue value(const QStringList &keys) const;
    // False, with nothing changed, when the change could not be saved.
    bool setValue(const QStringList &keys, const QJsonValue &value);
    // Several values in one change, saved together or not at all.
    bool setValues(const QList<std::pair<QStringList, QJsonValue>> &changes);

    // Records of services other than the database, kept beside it.
    QJsonObject record(const QString &name) const;
    bool setRecord(const QString &name, const QJsonObject &record);
    // A record and a database value in one change, for what the backend keeps in both: both
    // are saved or neither is (short of a disk that refuses even to put the record file back).
    bool setRecordAndValue(const QString &name, const QJsonObject &record, const QStringList &keys,
        const QJsonValue &value);

    QString dataFolder() const { return folder; }
    // Replaces a file of the data folder, name relative to it, as a whole or not at all.
    bool writeFile(const QString &name, const QByteArray &contents) const;
    void setWriter(Writer fileWriter) { writer = std::move(fileWriter); }

    // The e-mails the backend would send, one message appended to outbox.txt in the data
    // folder; false when it could not be written. In memory there is no outbox: true.
    bool appendToOutbox(const QString &message) const;

private:
    QJsonValue load(const QString &name);
    QJsonValue treeWith(const QList<std::pair<QStringList, QJsonValue>> &changes) const;
    bool save(const QString &name, const QJsonObject &contents) const;

    QString folder;
    QString error;
    Writer writer;
    QJsonValue tree;
    QJsonObject records;
};

#endif
