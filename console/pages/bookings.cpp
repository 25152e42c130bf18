#include "adminwindow.h"

#include <QVBoxLayout>

// Not built yet: the heading alone, so the sidebar can already reach the page.
void AdminWindow::bookings()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = content(QStringLiteral("Prenotazioni · Gestione richieste"), column);
    column->addStretch(0);
    showPage(page);
}
