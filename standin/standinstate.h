#ifndef STANDINSTATE_H
#define STANDINSTATE_H

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

// Everything the stand-in keeps: the database tree and the other services' records.
// With a data folder each part is saved to a JSON file of its own after every change.
class StandInState
{
public:
    explicit StandInState(const QString &dataFolder = QString());

    QJsonValue value(const QStringList &keys) const;
    void setValue(const QStringList &keys, const QJsonValue &value);

    // Records of services other than the database, kept beside it.
    QJsonObject record(const QString &name) const;
    void setRecord(const QString &name, const QJsonObject &record);

    QString dataFolder() const { return folder; }

    // The e-mails the backend would send, one message appended to outbox.txt in the data
    // folder; false when it could not be written. In memory there is no outbox: true.
    bool appendToOutbox(const QString &message) const;

private:
    void save(const QString &name, const QJsonValue &value) const;

    QString folder;
    QJsonValue tree;
    QJsonObject records;
};

#endif
