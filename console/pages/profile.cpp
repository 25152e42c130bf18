#include "adminwindow.h"

#include <QVBoxLayout>

// Not built yet: the heading alone, so the sidebar can already reach the page.
void AdminWindow::profile()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = content(QStringLiteral("Profilo amministratore"), column);
    column->addStretch(0);
    showPage(page);
}
