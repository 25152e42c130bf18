#ifndef ADMINWINDOW_H
#define ADMINWINDOW_H

#include "firebase.h"

#include <QIcon>
#include <QJsonObject>
#include <QMainWindow>
#include <QString>

class QFrame;
class QLabel;
class QLayout;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

class AdminWindow : public QMainWindow
{
public:
    AdminWindow();
    ~AdminWindow() override;

    void showPage(QWidget *page);

    void login();

    QWidget *content(const QString &title, QVBoxLayout *&column);
    QFrame *card(QVBoxLayout *column);
    QLabel *label(const QString &text, QLayout *layout);
    QPushButton *button(const QString &text, QLayout *layout, bool primary = false);
    QIcon actionIcon(const QString &text, bool primary) const;

    Firebase firebase;
    QString serverName;
    QJsonObject tripsCache;
    QStackedWidget *pages = nullptr;
    QVBoxLayout *navLayout = nullptr;
    QLabel *statusLabel = nullptr;
    QTimer *chatTimer = nullptr;
    QString currentChatId;
};

#endif
