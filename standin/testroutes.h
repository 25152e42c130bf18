#ifndef TESTROUTES_H
#define TESTROUTES_H

#include "standinservice.h"

#include <QHash>
#include <QString>

// Replies that no real service gives on purpose, so tests can meet them:
//   /__test/reply?status=N&type=T&body=B   exactly that status, content type and body
//   /__test/hold                           never answered
//   /__test/truncated                      fewer bytes than announced, then the connection drops
//   /__test/huge?bytes=N                   a JSON text of N bytes
//   /__test/endless                        a JSON text that never ends
// and, for paths whose address the client fixes itself, replies set for that path alone.
class TestRoutes : public StandInService
{
public:
    bool handle(const QHttpServerRequest &request, QHttpServerResponder &responder) override;
    // Answers with the reply set for the request's path, if one is.
    bool answerAsSet(const QHttpServerRequest &request, QHttpServerResponder &responder);

    // Every request for the path gets this reply instead of its service's answer.
    void setReply(const QString &path, int status, const QByteArray &body,
        const QByteArray &type = QByteArrayLiteral("application/json"));
    // Every request for the path stays unanswered.
    void holdReplies(const QString &path);
    void clearReplies();

private:
    struct Reply
    {
        int status = 0; // 0: never answered
        QByteArray type;
        QByteArray body;
    };
    QHash<QString, Reply> replies;
};

#endif
