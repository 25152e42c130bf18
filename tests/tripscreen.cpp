#include "tripscreen.h"

#include "adminworkspace.h"
#include "storageservice.h"
#include "testenvironment.h"

#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

namespace {

// Owns the waits still running, so a test can end them before the next test begins.
QObject &waits()
{
    // The owner is parented to the application, so it, and any timers still under it, are
    // destroyed with the application object.
    static QObject *owner = new QObject(QCoreApplication::instance());
    return *owner;
}

// Runs `step` every few milliseconds until it returns true.
void poll(std::function<bool()> step)
{
    auto *timer = new QTimer(&waits());
    timer->setInterval(10);
    // The timer is also the connection's context object, so deleting the timer in stopWaiting()
    // drops the step along with it.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step]() {
        if (!step())
            return;
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

} // namespace

namespace TripScreen {

void stopWaiting()
{
    // Only direct children are taken, which are the timers poll() created that still exist.
    qDeleteAll(waits().findChildren<QTimer *>(Qt::FindDirectChildrenOnly));
}

QList<Card> cards(AdminWindow &window)
{
    QList<Card> found;
    const auto frames
        = window.pages->currentWidget()->findChildren<QFrame *>(QStringLiteral("card"));
    for (QFrame *frame : frames) {
        Card card;
        card.title = frame->findChild<QLabel *>(QStringLiteral("tripTitle"));
        if (!card.title)
            continue;
        card.cover = frame->findChild<QLabel *>(QStringLiteral("tripPhoto"));
        card.dates = frame->findChild<QLabel *>(QStringLiteral("tripMeta"));
        card.price = frame->findChild<QLabel *>(QStringLiteral("tripPrice"));
        const auto buttons = frame->findChildren<QPushButton *>();
        // Push buttons are taken by position: the first is the chat button and the second is the
        // remove button. value() gives null when a frame has fewer buttons.
        card.chat = buttons.value(0);
        card.remove = buttons.value(1);
        found.append(card);
    }
    return found;
}

QStringList titles(AdminWindow &window)
{
    QStringList texts;
    const auto found = cards(window);
    for (const Card &card : found)
        texts.append(card.title->text());
    return texts;
}

bool tripListFilled(AdminWindow &window)
{
    // Returns false while another page is showing or while the loading text is still there.
    if (Screen::heading(window) != QStringLiteral("Gestisci viaggi")
        || Screen::pageLabel(window, QStringLiteral("Caricamento viaggi...")))
        return false;
    return !cards(window).isEmpty()
        || Screen::pageLabel(window, QStringLiteral("Nessun viaggio disponibile per il server."));
}

bool openTrips(AdminWindow &window)
{
    QPushButton *entry = Screen::sidebarButton(window, QStringLiteral("Gestisci viaggi"));
    if (!entry)
        return false;
    entry->click();
    // Waits up to ten seconds, and returns false if the list still has not filled by then.
    return QTest::qWaitFor([&window]() { return tripListFilled(window); }, 10000);
}

void answerNextQuestion(QMessageBox::StandardButton answer, QStringList *seen)
{
    poll([answer, seen]() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return false;
        if (seen)
            *seen = {box->windowTitle(), box->text(), QString::number(int(box->standardButtons()))};
        box->button(answer)->click();
        return true;
    });
}

void chooseInNextFileDialog(const QString &path, QStringList *seen, std::function<bool()> ready)
{
    poll([path, seen, ready]() {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        // When a `ready` condition is given, an open dialog is left alone until the condition
        // holds, and the next tick tries again.
        if (!dialog || (ready && !ready()))
            return false;
        if (seen)
            *seen = QStringList {dialog->windowTitle(), dialog->directory().absolutePath()}
                + dialog->nameFilters();
        // An empty path cancels the dialog, just as a user closing it would.
        if (path.isEmpty()) {
            dialog->reject();
            return true;
        }
        dialog->selectFile(path);
        // What the user would type: the whole path, in the dialog's own file name field.
        if (auto *typed = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            typed->setText(path);
        static_cast<QDialog *>(dialog)->accept();
        return true;
    });
}

QString storeCover(
    StandInServer &server, const QString &name, const QByteArray &bytes, const QString &contentType)
{
    const QString bucket = QStringLiteral("yorn-test.appspot.com");
    const QJsonObject metadata = server.storageService().store(bucket, name, bytes, contentType);
    // The object name is percent-encoded as a single path segment, so "covers/a b.png" becomes
    // covers%2Fa%20b.png. The download token from the stored metadata completes the address.
    return TestEnvironment::baseUrl() + QStringLiteral("/v0/b/") + bucket + QStringLiteral("/o/")
        + QString::fromLatin1(name.toUtf8().toPercentEncoding())
        + QStringLiteral("?alt=media&token=")
        + metadata.value(QStringLiteral("downloadTokens")).toString();
}

} // namespace TripScreen
