// Built twice: against our stand-in, and (YORN_PEER_IS_EMULATOR) against the accounts
// emulator of the Firebase Local Emulator Suite, so the stand-in's answers are held against an
// implementation we did not write.
#include "authemulator.h"
#include "firebase.h"
#include "jsonfetch.h"
#include "outcome.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

// The verification links the peer has sent and that nobody has opened yet.
QJsonArray pendingLinks()
{
    // Asks the peer's emulator route for the codes it holds for this project; if the member is
    // missing or is not an array, the result is an empty list.
    return fetchJson(QUrl(TestEnvironment::baseUrl()
                         + QStringLiteral("/emulator/v1/projects/%1/oobCodes")
                               .arg(QString::fromLatin1(AuthEmulator::projectId))))
        .body.value(QStringLiteral("oobCodes"))
        .toArray();
}

// Matches the address exactly, including case, and returns an empty object when no link for it is
// pending; tests use that empty object to check that none is pending.
QJsonObject pendingLinkFor(const QString &email)
{
    const QJsonArray links = pendingLinks();
    for (const QJsonValue &link : links) {
        if (link.toObject().value(QStringLiteral("email")).toString() == email)
            return link.toObject();
    }
    return QJsonObject();
}

// This account is registered once in initTestCase(), and several data rows depend on it already
// existing.
const QString knownEmail = QStringLiteral("known@x.it");
const QString knownPassword = QStringLiteral("secret1");
// A signed-in state in the order localId, email, idToken, refreshToken. It is set before an
// operation that must fail, so the test can confirm the state was left untouched.
const QStringList earlierState {QStringLiteral("earlier-uid"), QStringLiteral("earlier@x.it"),
    QStringLiteral("earlier-token"), QStringLiteral("earlier-refresh")};

} // namespace

class AccountPeersTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusesSignUp_data();
    void refusesSignUp();
    void signUpStoresTheAddress_data();
    void signUpStoresTheAddress();
    void refusesSignIn_data();
    void refusesSignIn();
    void roundTrip();
    void refusesTokensItDidNotIssue();

private:
#ifdef YORN_PEER_IS_EMULATOR
    // The peer is kept for the whole test case, so it keeps its accounts from one test function to
    // the next.
    std::unique_ptr<AuthEmulator> emulator;
#else
    std::unique_ptr<StandInServer> server;
#endif
    // The account id of knownEmail; refusesSignIn checks each new sign-in against it.
    QString knownLocalId;
};

void AccountPeersTest::initTestCase()
{
#ifdef YORN_PEER_IS_EMULATOR
    // When the emulator's packages are absent, QSKIP marks the whole test case as skipped instead
    // of failed.
    if (!AuthEmulator::installed())
        QSKIP("The accounts emulator is not installed: scripts/setup.sh runs npm ci in "
              "tests/emulator.");
    emulator = std::make_unique<AuthEmulator>();
    const QString error = emulator->start(TestEnvironment::port());
    QVERIFY2(error.isEmpty(), qPrintable(error));
#else
    server = TestEnvironment::startStandIn();
    QVERIFY(server);
#endif
    // The known account is registered here, once, so that rows such as "address taken" can expect
    // EMAIL_EXISTS.
    Firebase firebase;
    const Outcome known
        = finishAccountOperation(firebase, RegisterAccount, knownEmail, knownPassword);
    QCOMPARE(known.error, QString());
    knownLocalId = firebase.localId;
}

void AccountPeersTest::refusesSignUp_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");

    // The password rule counts characters, not bytes: five accented letters take ten UTF-8 bytes
    // and are still too short.
    const QString weak = QStringLiteral("WEAK_PASSWORD : Password should be at least 6 characters");
    QTest::newRow("no e-mail") << ""
                               << "secret1"
                               << "MISSING_EMAIL";
    QTest::newRow("no password") << "fresh@x.it"
                                 << ""
                                 << "MISSING_PASSWORD";
    // These rows fix which check wins when more than one fails. For example, both fields empty
    // gives INVALID_EMAIL, while an empty address with a password gives MISSING_EMAIL.
    QTest::newRow("neither") << ""
                             << ""
                             << "INVALID_EMAIL";
    QTest::newRow("no password beats a bad address") << "nobody"
                                                     << ""
                                                     << "MISSING_PASSWORD";
    QTest::newRow("no at sign") << "nobody.x.it"
                                << "secret1"
                                << "INVALID_EMAIL";
    QTest::newRow("two at signs") << "a@b@x.it"
                                  << "secret1"
                                  << "INVALID_EMAIL";
    QTest::newRow("nothing before the at sign") << "@x.it"
                                                << "secret1"
                                                << "INVALID_EMAIL";
    QTest::newRow("five characters") << "weak@x.it"
                                     << "12345" << weak;
    QTest::newRow("five accented letters") << "accents@x.it" << QStringLiteral("ààààà") << weak;
    QTest::newRow("address taken") << knownEmail << "other-secret"
                                   << "EMAIL_EXISTS";
    // Whether an address is already taken is checked without regard to case.
    QTest::newRow("address taken, other case") << "KNOWN@X.IT"
                                               << "other-secret"
                                               << "EMAIL_EXISTS";
    // The taken check comes before the password-strength check.
    QTest::newRow("taken beats a weak password") << knownEmail << "123"
                                                 << "EMAIL_EXISTS";
}

void AccountPeersTest::refusesSignUp()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, message);

    Firebase firebase;
    // Filling the state first lets the final comparison show that a refused sign-up changes none
    // of it.
    firebase.localId = earlierState.at(0);
    firebase.email = earlierState.at(1);
    firebase.idToken = earlierState.at(2);
    firebase.refreshToken = earlierState.at(3);
    const Outcome outcome = finishAccountOperation(firebase, RegisterAccount, email, password);
    QCOMPARE(outcome.error, message);
    // The raw answer carries the same message under error, with code 400, as the outcome's error
    // text.
    const QJsonObject error = outcome.result.toObject().value(QStringLiteral("error")).toObject();
    QCOMPARE(error.value(QStringLiteral("code")), QJsonValue(400));
    QCOMPARE(error.value(QStringLiteral("message")), QJsonValue(message));
    QCOMPARE(signInState(firebase), earlierState);
}

void AccountPeersTest::signUpStoresTheAddress_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("stored");
    // Sign-up stores the address lower-cased, including non-ASCII letters, and otherwise exactly
    // as sent.
    QTest::newRow("lower-cased") << "Mixed.Case@Example.IT"
                                 << "mixed.case@example.it";
    // Neither side trims: that is the caller's task.
    QTest::newRow("blanks kept") << "  padded@x.it "
                                 << "  padded@x.it ";
    QTest::newRow("non-ASCII") << QStringLiteral("Città@x.it") << QStringLiteral("città@x.it");
}

void AccountPeersTest::signUpStoresTheAddress()
{
    QFETCH(QString, email);
    QFETCH(QString, stored);

    Firebase firebase;
    const Outcome outcome
        = finishAccountOperation(firebase, RegisterAccount, email, QStringLiteral("secret1"));
    QCOMPARE(outcome.error, QString());
    const QJsonObject answer = outcome.result.toObject();
    QCOMPARE(
        answer.value(QStringLiteral("kind")), QJsonValue("identitytoolkit#SignupNewUserResponse"));
    // expiresIn arrives as the text "3600", not as a number.
    QCOMPARE(answer.value(QStringLiteral("expiresIn")), QJsonValue("3600"));
    QCOMPARE(firebase.email, stored);
    QVERIFY(!firebase.localId.isEmpty());
    QVERIFY(!firebase.idToken.isEmpty());
    QVERIFY(!firebase.refreshToken.isEmpty());
    // The callback already saw the state that holds after the operation.
    QCOMPARE(outcome.stateInCallback, signInState(firebase));

    // A second, fresh client signing in with the stored form of the address reaches the same
    // account.
    Firebase again;
    QCOMPARE(
        finishAccountOperation(again, Login, stored, QStringLiteral("secret1")).error, QString());
    QCOMPARE(again.localId, firebase.localId);
}

void AccountPeersTest::refusesSignIn_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");

    // A wrong password and an unknown address produce the same message, so the refusal does not
    // reveal which of the two was wrong.
    const QString refused = QStringLiteral("INVALID_LOGIN_CREDENTIALS");
    QTest::newRow("wrong password") << knownEmail << "wrong-secret" << refused;
    QTest::newRow("unknown address") << "unknown@x.it" << knownPassword << refused;
    QTest::newRow("address with a blank") << " " + knownEmail << knownPassword << refused;
    QTest::newRow("password with a blank") << knownEmail << knownPassword + " " << refused;
    QTest::newRow("no password") << knownEmail << ""
                                 << "MISSING_PASSWORD";
    // Unlike sign-up, sign-in with an empty address gives INVALID_EMAIL even when a password is
    // given.
    QTest::newRow("no e-mail") << "" << knownPassword << "INVALID_EMAIL";
    QTest::newRow("no at sign") << "known" << knownPassword << "INVALID_EMAIL";
}

void AccountPeersTest::refusesSignIn()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, message);

    Firebase firebase;
    // Each row first signs in correctly, so the failed attempt has a real signed-in state to leave
    // alone, both afterwards and inside its own callback.
    QCOMPARE(finishAccountOperation(firebase, Login, knownEmail, knownPassword).error, QString());
    QCOMPARE(firebase.localId, knownLocalId);
    const QStringList state = signInState(firebase);
    const Outcome outcome = finishAccountOperation(firebase, Login, email, password);
    QCOMPARE(outcome.error, message);
    QCOMPARE(signInState(firebase), state);
    QCOMPARE(outcome.stateInCallback, state);
}

void AccountPeersTest::roundTrip()
{
    const QString email = QStringLiteral("trip@x.it");
    const QString password = QStringLiteral("trip-secret");
    Firebase firebase;

    const Outcome signedUp = finishAccountOperation(firebase, RegisterAccount, email, password);
    QCOMPARE(signedUp.error, QString());
    const QString localId = firebase.localId;
    QVERIFY(!localId.isEmpty());
    // The first entry of the sign-in state is the localId, and the callback already holds the new
    // one.
    QCOMPARE(signedUp.stateInCallback.first(), localId);
    // A new account starts out unverified.
    QCOMPARE(finishAccountOperation(firebase, CheckVerifiedEmail).result, QJsonValue(false));

    const QStringList signedUpState = signInState(firebase);
    QCOMPARE(finishAccountOperation(firebase, RegisterAccount, email, password).error,
        QStringLiteral("EMAIL_EXISTS"));
    QCOMPARE(signInState(firebase), signedUpState);

    // Sign-in accepts the address in a different case, and the state still holds the address as it
    // was stored at sign-up.
    const Outcome signedIn
        = finishAccountOperation(firebase, Login, QStringLiteral("Trip@X.it"), password);
    QCOMPARE(signedIn.error, QString());
    QCOMPARE(signedIn.result.toObject().value(QStringLiteral("kind")),
        QJsonValue("identitytoolkit#VerifyPasswordResponse"));
    QCOMPARE(signedIn.result.toObject().value(QStringLiteral("registered")), QJsonValue(true));
    QCOMPARE(firebase.localId, localId);
    QCOMPARE(firebase.email, email);

    const QStringList signedInState = signInState(firebase);
    QCOMPARE(finishAccountOperation(firebase, Login, email, QStringLiteral("not-the-secret")).error,
        QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
    QCOMPARE(signInState(firebase), signedInState);

    // Sign-up on its own queues no verification link.
    QVERIFY(pendingLinkFor(email).isEmpty());
    const Outcome sent = finishAccountOperation(firebase, SendVerificationEmail);
    QCOMPARE(sent.error, QString());
    QCOMPARE(sent.result,
        QJsonValue(
            QJsonObject {{QStringLiteral("kind"),
                             QStringLiteral("identitytoolkit#GetOobConfirmationCodeResponse")},
                {QStringLiteral("email"), email}}));

    const QJsonObject pending = pendingLinkFor(email);
    QCOMPARE(pending.value(QStringLiteral("requestType")), QJsonValue("VERIFY_EMAIL"));
    const QUrl link(pending.value(QStringLiteral("oobLink")).toString());
    // The link points at the peer's action route, with mode verifyEmail and the same oobCode that
    // the list of codes reports.
    QCOMPARE(link.path(), QStringLiteral("/emulator/action"));
    QCOMPARE(QUrlQuery(link).queryItemValue(QStringLiteral("mode")), QStringLiteral("verifyEmail"));
    QCOMPARE(QUrlQuery(link).queryItemValue(QStringLiteral("oobCode")),
        pending.value(QStringLiteral("oobCode")).toString());
    // Sending a link does not verify the address; only opening the link does.
    QCOMPARE(finishAccountOperation(firebase, CheckVerifiedEmail).result, QJsonValue(false));

    const FetchedJson opened = fetchJson(link);
    QCOMPARE(opened.status, 200);
    QCOMPARE(opened.body.value(QStringLiteral("authEmulator")).toObject(),
        (QJsonObject {{QStringLiteral("success"),
                          QStringLiteral("The email has been successfully verified.")},
            {QStringLiteral("email"), email}}));
    QCOMPARE(finishAccountOperation(firebase, CheckVerifiedEmail).result, QJsonValue(true));
    // Once a link has been opened, it leaves the pending list.
    QVERIFY(pendingLinkFor(email).isEmpty());

    // Opening the same link a second time is refused with status 400.
    const FetchedJson again = fetchJson(link);
    QCOMPARE(again.status, 400);
    QCOMPARE(again.body.value(QStringLiteral("authEmulator"))
                 .toObject()
                 .value(QStringLiteral("error"))
                 .toString(),
        QStringLiteral(
            "Your request to verify your email has expired or the link has already been used."));

    // A new client that signs in later sees the verified flag from the peer, not from the first
    // client's state.
    Firebase later;
    QCOMPARE(finishAccountOperation(later, Login, email, password).error, QString());
    QCOMPARE(finishAccountOperation(later, CheckVerifiedEmail).result, QJsonValue(true));
}

void AccountPeersTest::refusesTokensItDidNotIssue()
{
    Firebase firebase;
    firebase.idToken = QStringLiteral("not-a-token");
    const Outcome sent = finishAccountOperation(firebase, SendVerificationEmail);
    // A token the peer never issued is refused with INVALID_ID_TOKEN. The send operation hands
    // back the error body with code 400, while the lookup below gives a null result.
    QCOMPARE(sent.error, QStringLiteral("INVALID_ID_TOKEN"));
    QCOMPARE(sent.result.toObject()
                 .value(QStringLiteral("error"))
                 .toObject()
                 .value(QStringLiteral("code")),
        QJsonValue(400));
    const Outcome looked = finishAccountOperation(firebase, CheckVerifiedEmail);
    QCOMPARE(looked.error, QStringLiteral("INVALID_ID_TOKEN"));
    QVERIFY(looked.result.isNull());
}

YORN_TEST_MAIN(AccountPeersTest)
#include "tst_accountpeers.moc"
