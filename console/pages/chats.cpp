#include "adminwindow.h"

#include <QVBoxLayout>

// Not built yet: the headings alone, so the sidebar and the trips can already reach them.
void AdminWindow::chatList()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = content(QStringLiteral("Global Chat · Conversazioni"), column);
    column->addStretch(0);
    showPage(page);
}

void AdminWindow::openChat(const QString &tripId)
{
    currentChatId = tripId;
    QVBoxLayout *column = nullptr;
    QWidget *page = content(QStringLiteral("Chat"), column);
    column->addStretch(0);
    showPage(page);
}
