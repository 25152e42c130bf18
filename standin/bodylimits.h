#ifndef BODYLIMITS_H
#define BODYLIMITS_H

#include <QByteArray>
#include <QString>

// The largest request bodies the hosted services take, and how each refuses a request too large.
namespace BodyLimits {

// The database's REST interface: 256 MB per write request.
constexpr qint64 databaseWrite = 256 * 1024 * 1024;
// Storage uploads: the console's 10 MiB.
constexpr qint64 storageUpload = 10 * 1024 * 1024;
// A callable function's request: 10 MB.
constexpr qint64 callableRequest = 10 * 1024 * 1024;

struct Limit
{
    qint64 bytes = 0;
    QByteArray refusal; // the JSON answered with 413 for a larger body
};

// By the path as it arrived, percent-encoded. Routes that document no limit take what the
// largest one takes.
Limit forPath(const QString &encodedPath);

// The JSON with which the route of the path refuses a request under the status.
QByteArray refusal(const QString &encodedPath, int status, const QString &message);

} // namespace BodyLimits

#endif
