#ifndef STANDINSERVICE_H
#define STANDINSERVICE_H

#include <QByteArray>
#include <QHttpServerResponder>
#include <QJsonValue>

class QHttpServerRequest;

// One of the hosted services that the stand-in imitates.
class StandInService
{
public:
    virtual ~StandInService() = default;
    // Answers the request and returns true when it belongs to this service.
    virtual bool handle(const QHttpServerRequest &request, QHttpServerResponder &responder) = 0;
};

void writeJson(QHttpServerResponder &responder, const QJsonValue &value,
    QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok);

#endif
