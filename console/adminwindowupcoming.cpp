/*
 * Each page here is built through content and shows only its heading before it is handed to
 * showPage. Every page except the new-trip one adds a closing stretch below the heading.
 */
#include "adminwindow.h"

#include <QVBoxLayout>

// Pages not built yet: each shows its heading, so the sidebar can already reach it.
namespace {

// A closing stretch takes the free height below the heading. Without it, the layout shares that
// height with the heading.
QWidget *headingOnly(AdminWindow *window, const QString &title, bool closingStretch)
{
    // content fills column with the page body's layout.
    QVBoxLayout *column = nullptr;
    QWidget *page = window->content(title, column);
    if (closingStretch)
        column->addStretch(0);
    return page;
}

} // namespace

void AdminWindow::registration()
{
    showPage(headingOnly(this, QStringLiteral("Crea il tuo spazio YORN"), true));
}

void AdminWindow::profile()
{
    showPage(headingOnly(this, QStringLiteral("Profilo amministratore"), true));
}

void AdminWindow::trips()
{
    showPage(headingOnly(this, QStringLiteral("Gestisci viaggi"), true));
}

void AdminWindow::addTrip()
{
    // This page is built without the closing stretch.
    showPage(headingOnly(this, QStringLiteral("Crea un nuovo viaggio"), false));
}

void AdminWindow::bookings()
{
    showPage(headingOnly(this, QStringLiteral("Prenotazioni · Gestione richieste"), true));
}

void AdminWindow::users()
{
    showPage(headingOnly(this, QStringLiteral("Utenti del server"), true));
}

void AdminWindow::chatList()
{
    showPage(headingOnly(this, QStringLiteral("Global Chat · Conversazioni"), true));
}
