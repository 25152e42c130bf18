/*
 * Shows the administrator sign-in page, its heading held at the top by a closing stretch.
 */
#include "adminwindow.h"

#include <QVBoxLayout>

void AdminWindow::login()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = content(QStringLiteral("Accesso amministratore"), column);
    column->addStretch(0);
    showPage(page);
}
