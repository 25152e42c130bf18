/*
 * Builds the local HTTPS server from one shared state, one id-token issuer whose secret is kept in
 * that state, and the services that answer requests. start() loads the database rules and the TLS
 * material, then binds a loopback listener. handleRequest offers each request first to the test
 * routes' set answers, then to the database, then to the other services in the order they were
 * added, and answers 404 when none takes it. With test routes on, every request is also kept in a
 * bounded list for tests to read.
 */
#include "standinserver.h"

#include "accountsservice.h"
#include "bodylimitlistener.h"
#include "databaseservice.h"
#include "functionsservice.h"
#include "storageservice.h"
#include "testroutes.h"

#include <QFile>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

#include <utility>

void writeJson(QHttpServerResponder &responder, const QJsonValue &value,
    QHttpServerResponder::StatusCode status)
{
    // A bare value has no document form of its own: write it as the one element of an array.
    const QByteArray text = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    // Strips the array's brackets: for the text "a" the array is ["a"] and the bytes written are
    // "a".
    responder.write(text.mid(1, text.size() - 2), QByteArrayLiteral("application/json"), status);
}

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    // Only GET, PUT, POST and DELETE are named; every other method is kept as "OTHER".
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

// Kept with the data, so the tokens of a demo's accounts outlive a restart of the stand-in;
// in memory every run has its own. Data that did not load is never written over.
QByteArray tokenSecret(StandInState &state)
{
    const QString name = QStringLiteral("idTokens");
    const QString member = QStringLiteral("secret");
    const QByteArray stored
        = QByteArray::fromBase64(state.record(name).value(member).toString().toLatin1());
    // A secret already stored is reused. When the data did not load, the stored value is returned
    // as read, possibly empty, and no new one is written; start() refuses to serve on that load
    // error anyway.
    if (!stored.isEmpty() || !state.loadError().isEmpty())
        return stored;
    // 32 random bytes, filled as eight 32-bit words from the system generator, then saved in
    // base64 under the secret member of the idTokens record.
    QByteArray secret(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(
        reinterpret_cast<quint32 *>(secret.data()), secret.size() / int(sizeof(quint32)));
    state.setRecord(name, QJsonObject {{member, QString::fromLatin1(secret.toBase64())}});
    return secret;
}

DatabaseService::Caller databaseCaller(const IdTokens &tokens, const QString &auth)
{
    // Only a valid token yields a caller with its uid and e-mail. An expired token, and every
    // other outcome, gives an empty uid with the text the client is told.
    const IdTokens::Check check = tokens.check(auth);
    switch (check.outcome) {
    case IdTokens::Check::Valid:
        return {check.uid, QString(), check.email};
    case IdTokens::Check::Expired:
        return {QString(), QStringLiteral("Auth token is expired")};
    case IdTokens::Check::Unparsable:
        break;
    }
    return {QString(), QStringLiteral("Could not parse auth token.")};
}

} // namespace

// data is declared before idTokens, so the state is loaded before tokenSecret reads the secret
// from it.
StandInServer::StandInServer(const Options &options)
    : options(options)
    , data(options.dataFolder)
    , idTokens(tokenSecret(data))
{
    idTokens.setLifetimeSeconds(options.idTokenLifetimeSeconds);
    // The test routes, when on, are the first of the services and are also kept as routes for
    // their set answers and for keeping requests.
    if (options.testRoutes) {
        auto testRoutes = std::make_unique<TestRoutes>();
        routes = testRoutes.get();
        services.push_back(std::move(testRoutes));
    }
    services.push_back(std::make_unique<AccountsService>(data, idTokens, options.apiKey));
    auto functionsService = std::make_unique<FunctionsService>(data, idTokens);
    functions = functionsService.get();
    services.push_back(std::move(functionsService));
    auto storageService = std::make_unique<StorageService>(data, idTokens);
    storage = storageService.get();
    services.push_back(std::move(storageService));
    // The database is held apart from services because handleRequest asks it before all of them;
    // the lambda captures this to check tokens with this server's idTokens.
    database = std::make_unique<DatabaseService>(
        data, [this](const QString &auth) { return databaseCaller(idTokens, auth); });
}

StandInServer::~StandInServer() = default;

bool StandInServer::start(quint16 port)
{
    // A data folder that did not load is never served, so its files are not written over.
    error = data.loadError();
    if (!error.isEmpty())
        return false;
    if (!options.rulesFile.isEmpty()) {
        DatabaseRules rules = DatabaseRules::load(options.rulesFile, error);
        if (!error.isEmpty())
            return false;
        database->setRules(std::move(rules));
    }
    const QSslCertificate certificate(readFile(options.certificateFile), QSsl::Pem);
    // The key is read as an elliptic-curve key only; a key of any other kind stays null and start
    // fails.
    const QSslKey key(readFile(options.keyFile), QSsl::Ec, QSsl::Pem);
    if (certificate.isNull() || key.isNull()) {
        error = QStringLiteral("no usable certificate and key in %1 and %2")
                    .arg(options.certificateFile, options.keyFile);
        return false;
    }
    QSslConfiguration configuration;
    // Clients are not asked for a certificate of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    // The listener is parented to the server and goes with it; only a failed listen deletes it
    // here.
    auto *listener = new BodyLimitListener(options.connectionTimeouts, this);
    listener->setSslConfiguration(configuration);
    // A page opens a connection per cover, hundreds at once. With the default queue of 50 the
    // kernel drops the connection attempts beyond it while handshakes run, and each dropped one
    // waits a second before it tries again.
    listener->setListenBacklogSize(1024);
    if (!listener->listen(QHostAddress::LocalHost, port)) {
        error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                    .arg(port)
                    .arg(listener->errorString());
        delete listener;
        return false;
    }
    bind(listener);
    // serverPort() gives the port actually bound, which for 0 is the one the system chose.
    listeningPort = listener->serverPort();
    return true;
}

bool StandInServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    BodyLimitListener::requestAnswered(socket);
    // Requests are kept before they are answered, so those that no service takes are kept too.
    if (routes)
        keep(request);
    QHttpServerResponder responder = makeResponder(request, socket);
    // The first to handle the request wins: the test routes' set answers, then the database, then
    // each other service in turn.
    if ((routes && routes->answerAsSet(request, responder)) || database->handle(request, responder))
        return true;
    for (const auto &service : services) {
        if (service->handle(request, responder))
            return true;
    }
    // The request is let go with its connection, rather than kept until the next one arrives.
    const QByteArray answer
        = QJsonDocument(QJsonObject {{QStringLiteral("error"), QStringLiteral("Not found")}})
              .toJson(QJsonDocument::Compact);
    // Without a body the connection stays open for the client's next request.
    if (request.body().isEmpty()) {
        responder.write(answer, QByteArrayLiteral("application/json"),
            QHttpServerResponder::StatusCode::NotFound);
        return true;
    }
    responder.write(answer,
        {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")},
            {QByteArrayLiteral("Connection"), QByteArrayLiteral("close")}},
        QHttpServerResponder::StatusCode::NotFound);
    socket->disconnectFromHost();
    return true;
}

void StandInServer::keep(const QHttpServerRequest &request)
{
    received.append({methodName(request.method()),
        request.url().toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded),
        request.body()});
    ++receivedCount;
    qint64 bodyBytes = 0;
    for (const ReceivedRequest &kept : std::as_const(received))
        bodyBytes += kept.body.size();
    // The oldest requests go first until at most 2000 remain and their bodies total at most 64
    // MiB. The newest is always kept, so a single 70 MiB body stays, alone.
    while (received.size() > receivedRequests
        || (bodyBytes > receivedBodyBytes && received.size() > 1)) {
        bodyBytes -= received.first().body.size();
        received.removeFirst();
    }
}

void StandInServer::missingHandler(const QHttpServerRequest &, QTcpSocket *)
{
    // handleRequest answers every request itself.
}
