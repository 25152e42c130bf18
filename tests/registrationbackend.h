#ifndef REGISTRATIONBACKEND_H
#define REGISTRATIONBACKEND_H

#include "standinserver.h"

#include <QJsonValue>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class AdminWindow;
class QLabel;
class QLineEdit;

// A stand-in that keeps its data, outbox included, in a folder of its own, as the demo does:
// what a new organiser receives by e-mail is read from there.
class RegistrationBackend
{
public:
    bool start();
    void stop() { standIn.reset(); }
    bool running() const { return standIn != nullptr; }
    StandInServer &server() { return *standIn; }
    QString folder() const { return data.path(); }

    // Writes a database node directly, as the backend would.
    void store(const QString &path, const QJsonValue &value);
    QJsonValue stored(const QString &path) const;
    // Answers every request for the path with this status and body.
    void answer(const QString &path, int status, const QByteArray &body,
        const QByteArray &type = QByteArrayLiteral("application/json"));
    int requestCount(const QString &pathStart) const;
    QByteArray lastBody(const QString &pathStart) const;

    QString outbox() const;
    // The last verification link and the last server code the outbox holds for an address.
    QString verificationLink(const QString &email) const;
    QString serverCode(const QString &email, const QString &serverId) const;
    bool openLink(const QString &link) const;

    // Makes the outbox a folder, which no e-mail can be appended to, or a file again.
    bool blockOutbox(bool blocked) const;

private:
    QTemporaryDir data;
    std::unique_ptr<StandInServer> standIn;
};

// Runs the event loop one pass at a time until the condition holds: a test can then act after
// the stand-in has taken a request and before its answer reaches the client.
bool waitPassByPass(const std::function<bool()> &condition, int timeoutMs = 10000);

// The registration page as a user sees it.
namespace RegistrationPage {

QLineEdit *field(AdminWindow &window, const QString &placeholder);
void type(AdminWindow &window, const QString &placeholder, const QString &text);
void click(AdminWindow &window, const QString &buttonText);
QLabel *serverHint(AdminWindow &window);
QLabel *statusHint(AdminWindow &window);
// Opens the page through the sidebar's entry.
bool open(AdminWindow &window);

} // namespace RegistrationPage

#endif
