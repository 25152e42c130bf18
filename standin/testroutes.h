#ifndef TESTROUTES_H
#define TESTROUTES_H

#include "standinservice.h"

#include <QHash>
#include <QString>

#include <memory>

// Replies that no real service gives on purpose, so tests can meet them:
//   /__test/reply?status=N&type=T&body=B   exactly that status, content type and body
//   /__test/hold                           never answered
//   /__test/truncated                      fewer bytes than announced, then the connection drops
//   /__test/huge?bytes=N                   a JSON text of N bytes
//   /__test/endless                        a body that goes on until the client hangs up
// and, for paths whose address the client fixes itself, replies set for that path alone.
class TestRoutes : public StandInService
{
public:
    struct EndlessAnswers
    {
        qint64 bytesSent = 0; // by every endless answer so far
        int open = 0; // those whose client has not hung up yet
    };

    bool handle(const QHttpServerRequest &request, QHttpServerResponder &responder) override;
    // Answers with the reply set for the request's path, if one is.
    bool answerAsSet(const QHttpServerRequest &request, QHttpServerResponder &responder);

    // Every request for the path gets this reply instead of its service's answer.
    void setReply(const QString &path, int status, const QByteArray &body,
        const QByteArray &type = QByteArrayLiteral("application/json"));
    // Every request for the path stays unanswered.
    void holdReplies(const QString &path);
    // Every request for the path gets a body that goes on until the client hangs up.
    void answerWithoutEnd(const QString &path);
    void clearReplies();
    EndlessAnswers endlessAnswers() const { return *endless; }

private:
    struct Reply
    {
        int status = 0; // 0: never answered
        QByteArray type;
        QByteArray body;
        bool endless = false;
    };
    QHash<QString, Reply> replies;
    // Shared with the answers' sockets, which may outlive the routes.
    std::shared_ptr<EndlessAnswers> endless = std::make_shared<EndlessAnswers>();
};

#endif
