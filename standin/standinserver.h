#ifndef STANDINSERVER_H
#define STANDINSERVER_H

#include "bodylimitlistener.h"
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

// A local HTTPS imitation of the hosted backend, serving every service on one port. Every path
// ending in .json is the database's, so the other services' routes (functions/, the accounts
// and emulator routes, __test/) take no database key away.
class StandInServer : public QAbstractHttpServer
{
public:
    struct Options
    {
        QString dataFolder; // empty: keep everything in memory
        QString certificateFile;
        QString keyFile;
        QString rulesFile; // the database's security rules; empty: locked to every client
        bool testRoutes = false;
        QString apiKey; // the web API key the accounts service accepts; empty: none
        qint64 idTokenLifetimeSeconds = 3600;
        BodyLimitListener::Timeouts connectionTimeouts;
    };

    struct ReceivedRequest
    {
        QByteArray method;
        QString target; // path and query as they arrived, still percent-encoded
        QByteArray body;
    };
    // With the test routes on, the latest requests are kept for tests to look at: at most
    // this many, and at most this many bytes of bodies.
    static constexpr qsizetype receivedRequests = 2000;
    static constexpr qint64 receivedBodyBytes = 64 * 1024 * 1024;

    explicit StandInServer(const Options &options);
    ~StandInServer() override;

    // Listens on loopback, on the port given or, for 0, on one that the system chooses; returns
    // false, with the reason in errorString(), when the data files, the rules, the TLS material
    // or the port are unusable.
    bool start(quint16 port);
    quint16 port() const { return listeningPort; }
    QString errorString() const { return error; }

    StandInState &state() { return data; }
    DatabaseService &databaseService() { return *database; }
    FunctionsService &functionsService() { return *functions; }
    StorageService &storageService() { return *storage; }
    // The one issuer and checker of id tokens, shared by every service that needs a sign-in.
    IdTokens &tokens() { return idTokens; }
    // Null unless the options turned the test routes on.
    TestRoutes *testRoutes() { return routes; }
    // Empty unless the options turned the test routes on; oldest first.
    QList<ReceivedRequest> received;
    // How many requests were ever added to received, those since let go included.
    qint64 receivedCount = 0;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void keep(const QHttpServerRequest &request);

    Options options;
    StandInState data;
    IdTokens idTokens;
    std::unique_ptr<DatabaseService> database;
    FunctionsService *functions = nullptr;
    StorageService *storage = nullptr;
    TestRoutes *routes = nullptr;
    std::vector<std::unique_ptr<StandInService>> services; // the others, in the order they answer
    quint16 listeningPort = 0;
    QString error;
};

#endif
