#ifndef FIREBASEANSWER_H
#define FIREBASEANSWER_H

#include <QByteArray>
#include <QString>

// What one request of the client brought back, as its reply handler reads it.
struct ServiceAnswer
{
    QByteArray body; // empty when the answer was cut off
    bool failed = false; // a network error, an HTTP failure status or an answer past the limit
    QString description; // the network layer's description (the query left out), or the limit's
};

#endif
