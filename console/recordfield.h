#ifndef RECORDFIELD_H
#define RECORDFIELD_H

#include <QJsonObject>
#include <QString>

// Display text of one member of a record: texts as they are, numbers in short form,
// anything else empty.
QString field(const QJsonObject &record, const QString &key);

#endif
