#ifndef TRIPSCREEN_H
#define TRIPSCREEN_H

#include "adminwindow.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class StandInServer;

// The trips page and the new-trip page as a user sees and drives them.
namespace TripScreen {

struct Card
{
    QLabel *cover = nullptr;
    QLabel *title = nullptr;
    QLabel *dates = nullptr;
    QLabel *price = nullptr;
    QPushButton *chat = nullptr;
    QPushButton *remove = nullptr;
};

QList<Card> cards(AdminWindow &window);
QStringList titles(AdminWindow &window);
// Whether the trip list holds what the load answered: cards or the empty-list text.
bool tripListFilled(AdminWindow &window);
// Clicks the sidebar entry and waits for the filled list.
bool openTrips(AdminWindow &window);

// Ends the waits for a question or a dialog that never came.
void stopWaiting();
// Answers the next question box with the button; `seen` receives its title and text.
void answerNextQuestion(QMessageBox::StandardButton answer, QStringList *seen = nullptr);
// Chooses the path in the next file dialog (the framework's own, non-native one) once `ready`
// holds; an empty path cancels the dialog. `seen` receives its title and name filters.
void chooseInNextFileDialog(const QString &path, QStringList *seen = nullptr,
    std::function<bool()> ready = std::function<bool()>());

// Stores the bytes in the stand-in's object storage and returns their download address.
QString storeCover(StandInServer &server, const QString &name, const QByteArray &bytes,
    const QString &contentType = QStringLiteral("image/png"));

} // namespace TripScreen

#endif
