#include "adminwindow.h"

#include <QVBoxLayout>

// Not built yet: the heading alone, so the sidebar can already reach the page.
void AdminWindow::registration()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = content(QStringLiteral("Crea il tuo spazio YORN"), column);
    column->addStretch(0);
    showPage(page);
}
