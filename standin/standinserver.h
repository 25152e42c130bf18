#ifndef STANDINSERVER_H
#define STANDINSERVER_H

#include "idtokens.h"
#include "standinstate.h"

#include <QAbstractHttpServer>
#include <QList>

#include <memory>
#include <vector>

class DatabaseService;
class FunctionsService;
class StandInService;
class StorageService;
class TestRoutes;

// A local HTTPS imitation of the hosted backend, serving every service on one port.
class StandInServer : public QAbstractHttpServer
{
public:
    struct Options
    {
        QString dataFolder; // empty: keep everything in memory
        QString certificateFile;
        QString keyFile;
        bool testRoutes = false;
        QString apiKey; // the web API key the accounts service accepts; empty: none
        qint64 idTokenLifetimeSeconds = 3600;
    };

    struct ReceivedRequest
    {
        QByteArray method;
        QString target; // path and query as they arrived, still percent-encoded
        QByteArray body;
    };

    explicit StandInServer(const Options &options);
    ~StandInServer() override;

    // Listens on loopback; returns false when the port or the TLS material is unusable.
    bool start(quint16 port);

    StandInState &state() { return data; }
    DatabaseService &databaseService() { return *database; }
    FunctionsService &functionsService() { return *functions; }
    StorageService &storageService() { return *storage; }
    // The one issuer and checker of id tokens, shared by every service that needs a sign-in.
    IdTokens &tokens() { return idTokens; }
    // Null unless the options turned the test routes on.
    TestRoutes *testRoutes() { return routes; }
    QList<ReceivedRequest> received;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    Options options;
    StandInState data;
    IdTokens idTokens;
    DatabaseService *database = nullptr;
    FunctionsService *functions = nullptr;
    StorageService *storage = nullptr;
    TestRoutes *routes = nullptr;
    std::vector<std::unique_ptr<StandInService>> services;
};

#endif
