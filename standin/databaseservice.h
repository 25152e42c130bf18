#ifndef DATABASESERVICE_H
#define DATABASESERVICE_H

#include "pushkeys.h"
#include "standinservice.h"

#include <functional>

class StandInState;

// The realtime database's REST interface: GET, PUT, POST and DELETE on <path>.json.
class DatabaseService : public StandInService
{
public:
    // Returns an error text ("Auth token is expired", ...) for an auth value it refuses.
    using AuthCheck = std::function<QString(const QString &auth)>;

    explicit DatabaseService(StandInState &state);
    void setAuthCheck(AuthCheck check) { authCheck = std::move(check); }

    bool handle(const QHttpServerRequest &request, QHttpServerResponder &responder) override;

private:
    StandInState &state;
    PushKeys pushKeys;
    AuthCheck authCheck;
};

#endif
