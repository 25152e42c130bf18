#include "registrationbackend.h"

#include "adminworkspace.h"
#include "jsonfetch.h"
#include "testenvironment.h"
#include "testroutes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>

bool RegistrationBackend::start()
{
    StandInServer::Options options = TestEnvironment::standInOptions();
    options.dataFolder = data.path();
    standIn = TestEnvironment::startStandIn(options);
    return standIn != nullptr;
}

void RegistrationBackend::store(const QString &path, const QJsonValue &value)
{
    // The path is split at each slash, so "users/a1" addresses the node a1 under users.
    standIn->state().setValue(path.split(QLatin1Char('/')), value);
}

QJsonValue RegistrationBackend::stored(const QString &path) const
{
    return standIn->state().value(path.split(QLatin1Char('/')));
}

void RegistrationBackend::answer(
    const QString &path, int status, const QByteArray &body, const QByteArray &type)
{
    standIn->testRoutes()->setReply(path, status, body, type);
}

int RegistrationBackend::requestCount(const QString &pathStart) const
{
    int count = 0;
    // Matching is by prefix, so "/users" also counts "/users/a1" and "/usersx".
    for (const StandInServer::ReceivedRequest &request : standIn->received)
        count += request.target.startsWith(pathStart) ? 1 : 0;
    return count;
}

QByteArray RegistrationBackend::lastBody(const QString &pathStart) const
{
    // Walks the received requests from the newest, so the most recent match wins; gives an empty
    // array when none matches.
    for (auto request = standIn->received.crbegin(); request != standIn->received.crend();
         ++request) {
        if (request->target.startsWith(pathStart))
            return request->body;
    }
    return QByteArray();
}

QString RegistrationBackend::outbox() const
{
    // A missing outbox, as before any e-mail was sent, reads as an empty text.
    QFile outbox(data.filePath(QStringLiteral("outbox.txt")));
    return outbox.open(QIODevice::ReadOnly) ? QString::fromUtf8(outbox.readAll()) : QString();
}

QString RegistrationBackend::verificationLink(const QString &email) const
{
    // The address is escaped so characters such as '.' and '+' match literally, and the multiline
    // option lets ^ and $ match at each line of the outbox.
    const QRegularExpression line(
        QStringLiteral("^To verify the email address %1, follow this link: (\\S+)$")
            .arg(QRegularExpression::escape(email)),
        QRegularExpression::MultilineOption);
    QString link;
    // Each match overwrites the previous one, so the result is the latest link sent to the
    // address, or empty when none was.
    for (const QRegularExpressionMatch &match : line.globalMatch(outbox()))
        link = match.captured(1);
    return link;
}

QString RegistrationBackend::serverCode(const QString &email, const QString &serverId) const
{
    // Both the address and the server id are escaped; the expiry may be any number of minutes.
    const QRegularExpression line(
        QStringLiteral(
            "^To %1: the code for the server %2 is (\\S+); it expires in \\d+ minutes\\.$")
            .arg(QRegularExpression::escape(email), QRegularExpression::escape(serverId)),
        QRegularExpression::MultilineOption);
    QString code;
    for (const QRegularExpressionMatch &match : line.globalMatch(outbox()))
        code = match.captured(1);
    return code;
}

bool RegistrationBackend::openLink(const QString &link) const
{
    // True only for a 200 answer; no answer within fetchJson's wait gives status 0 and so false.
    return fetchJson(QUrl(link)).status == 200;
}

bool RegistrationBackend::blockOutbox(bool blocked) const
{
    const QString outbox = data.filePath(QStringLiteral("outbox.txt"));
    const QString kept = data.filePath(QStringLiteral("outbox.kept"));
    // Blocking keeps any existing outbox as outbox.kept and puts an empty folder at its path;
    // unblocking removes that folder, which must still be empty, then restores the kept file if
    // there is one.
    if (blocked)
        return (!QFile::exists(outbox) || QFile::rename(outbox, kept)) && QDir().mkdir(outbox);
    return QDir().rmdir(outbox) && (!QFile::exists(kept) || QFile::rename(kept, outbox));
}

bool waitPassByPass(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is checked before each pass, so one that already holds returns at once without
    // running the loop; the timeout is only checked between passes.
    while (!condition()) {
        if (timer.hasExpired(timeoutMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

namespace RegistrationPage {

QLineEdit *field(AdminWindow &window, const QString &placeholder)
{
    // Only the page currently shown is searched, and the first field with that placeholder is
    // taken.
    const auto fields = window.pages->currentWidget()->findChildren<QLineEdit *>();
    for (QLineEdit *candidate : fields) {
        if (candidate->placeholderText() == placeholder)
            return candidate;
    }
    return nullptr;
}

void type(AdminWindow &window, const QString &placeholder, const QString &text)
{
    QLineEdit *target = field(window, placeholder);
    // On failure QVERIFY2 records it and returns from this function, so no text is set.
    QVERIFY2(target, qPrintable(placeholder));
    // As pasted: emoji and 10,000 characters arrive whole, and the field's limit still holds.
    target->setText(text);
}

void click(AdminWindow &window, const QString &buttonText)
{
    QPushButton *target = Screen::pageButton(window, buttonText);
    QVERIFY2(target, qPrintable(buttonText));
    target->click();
}

namespace {

QLabel *formHint(AdminWindow &window, int index)
{
    const auto hints
        = window.pages->currentWidget()->findChildren<QLabel *>(QStringLiteral("formHint"));
    // The indexes are used only when the page has exactly four hints; any other count gives null.
    return hints.size() == 4 ? hints.at(index) : nullptr;
}

} // namespace

QLabel *serverHint(AdminWindow &window)
{
    return formHint(window, 2);
}

QLabel *statusHint(AdminWindow &window)
{
    return formHint(window, 3);
}

bool open(AdminWindow &window)
{
    QPushButton *entry = Screen::sidebarButton(window, QStringLiteral("Registrati"));
    if (!entry)
        return false;
    entry->click();
    // The page counts as open only when, after the click, the shown heading is the registration
    // page's.
    return Screen::heading(window) == QStringLiteral("Crea il tuo spazio YORN");
}

} // namespace RegistrationPage
