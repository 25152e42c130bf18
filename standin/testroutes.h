#ifndef TESTROUTES_H
#define TESTROUTES_H

#include "standinservice.h"

// Replies that no real service gives on purpose, so tests can meet them:
//   /__test/reply?status=N&type=T&body=B   exactly that status, content type and body
//   /__test/hold                           never answered
//   /__test/truncated                      fewer bytes than announced, then the connection drops
//   /__test/huge?bytes=N                   a JSON text of N bytes
class TestRoutes : public StandInService
{
public:
    bool handle(const QHttpServerRequest &request, QHttpServerResponder &responder) override;
};

#endif
