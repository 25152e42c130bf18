#ifndef DATABASESERVICE_H
#define DATABASESERVICE_H

#include "databaserules.h"
#include "pushkeys.h"
#include "standinservice.h"

#include <functional>

class StandInState;

// The realtime database's REST interface: GET, PUT, POST and DELETE on <path>.json, every path
// that ends so belonging to it. Requests pass the security rules as the account of their auth
// token, or as nobody without one; keys, nulls and arrays are treated as the hosted service
// treats them (see DatabaseValues).
class DatabaseService : public StandInService
{
public:
    // Who the auth token names: an account id and its e-mail address, or an empty id with the
    // refusal text ("Auth token is expired", ...).
    struct Caller
    {
        QString uid;
        QString refusal;
        QString email {}; // a refusal leaves it out
    };
    using AuthCheck = std::function<Caller(const QString &auth)>;

    DatabaseService(StandInState &state, AuthCheck authCheck);
    void setRules(DatabaseRules databaseRules) { rules = std::move(databaseRules); }

    static bool isDatabaseRequest(const QHttpServerRequest &request);
    bool handle(const QHttpServerRequest &request, QHttpServerResponder &responder) override;

private:
    StandInState &state;
    AuthCheck authCheck;
    DatabaseRules rules;
    PushKeys pushKeys;
};

#endif
