#ifndef STORAGESERVICE_H
#define STORAGESERVICE_H

#include "standinservice.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

class IdTokens;
class StandInState;

// The object-storage REST service of any bucket:
//   POST /v0/b/<bucket>/o?name=<object>   upload with "Authorization: Bearer <id token>"; the
//                                         answer is the object's metadata with downloadTokens
//   GET  /v0/b/<bucket>/o/<object, percent-encoded>?alt=media&token=<download token>
// Refusals carry {"error": {"code": ..., "message": ...}} under a failure status.
// With a data folder the bytes live in files there, named by a digest of bucket and object
// name (never by the name itself); without one, in memory.
class StorageService : public StandInService
{
public:
    StorageService(StandInState &state, const IdTokens &tokens);

    bool handle(const QHttpServerRequest &request, QHttpServerResponder &responder) override;

    // Stores an object as an upload would and returns its metadata; empty, with nothing
    // changed, when the object could not be saved.
    QJsonObject store(const QString &bucket, const QString &name, const QByteArray &bytes,
        const QString &contentType);

private:
    void upload(
        const QHttpServerRequest &request, const QString &bucket, QHttpServerResponder &responder);
    void download(const QHttpServerRequest &request, const QString &bucket, const QString &name,
        QHttpServerResponder &responder) const;

    StandInState &state;
    const IdTokens &tokens;
    QHash<QString, QByteArray> objects; // by file name, when there is no data folder
};

#endif
