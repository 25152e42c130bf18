#include "standinserver.h"

#include "databaseservice.h"
#include "testroutes.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslKey>

void writeJson(QHttpServerResponder &responder, const QJsonValue &value,
               QHttpServerResponder::StatusCode status)
{
    // A bare value has no document form of its own: write it as the one element of an array.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    responder.write(text.mid(1, text.size() - 2), QByteArrayLiteral("application/json"), status);
}

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    default:
        return "OTHER";
    }
}

QByteArray readFile(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

StandInServer::StandInServer(const Options &options)
    : options(options)
    , data(options.dataFolder)
{
    if (options.testRoutes)
        services.push_back(std::make_unique<TestRoutes>());
    auto databaseService = std::make_unique<DatabaseService>(data);
    database = databaseService.get();
    services.push_back(std::move(databaseService));
}

StandInServer::~StandInServer() = default;

bool StandInServer::start(quint16 port)
{
    const QSslCertificate certificate(readFile(options.certificateFile), QSsl::Pem);
    const QSslKey key(readFile(options.keyFile), QSsl::Rsa, QSsl::Pem);
    if (certificate.isNull() || key.isNull())
        return false;
    sslSetup(certificate, key);
    return listen(QHostAddress::LocalHost, port) != 0;
}

bool StandInServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    received.append({methodName(request.method()),
                     request.url().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority
                                            | QUrl::FullyEncoded),
                     request.body()});
    QHttpServerResponder responder = makeResponder(request, socket);
    for (const auto &service : services) {
        if (service->handle(request, responder))
            return true;
    }
    writeJson(responder, QJsonObject{{QStringLiteral("error"), QStringLiteral("Not found")}},
              QHttpServerResponder::StatusCode::NotFound);
    return true;
}

void StandInServer::missingHandler(const QHttpServerRequest &, QTcpSocket *)
{
    // handleRequest answers every request itself.
}
