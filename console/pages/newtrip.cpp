#include "adminwindow.h"

#include <QVBoxLayout>

// Not built yet: the heading alone, so the sidebar can already reach the page.
void AdminWindow::addTrip()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = content(QStringLiteral("Crea un nuovo viaggio"), column);
    showPage(page);
}
