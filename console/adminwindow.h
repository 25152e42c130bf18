#ifndef ADMINWINDOW_H
#define ADMINWINDOW_H

#include "firebase.h"

#include <QIcon>
#include <QJsonObject>
#include <QMainWindow>
#include <QString>

#include <functional>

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

    void reloadNav();

    void login();
    void registration();
    void profile();
    void dashboard();
    void trips();
    void addTrip();
    void bookings();
    void users();
    void chatList();
    void openChat(const QString &tripId);

    QWidget *content(const QString &title, QVBoxLayout *&column);
    QFrame *card(QVBoxLayout *column);
    QLabel *label(const QString &text, QLayout *layout);
    QPushButton *button(const QString &text, QLayout *layout, bool primary = false);
    QIcon actionIcon(const QString &text, bool primary) const;
    // Takes every item out of a list, nested rows included; the widgets go from the event loop,
    // since the click that asked for the new content may come from one of them.
    static void emptyList(QLayout *list);

    void loadTrips(std::function<void(QJsonObject trips)> callback);
    void loadServerMembers(std::function<void(QJsonObject members, QString error)> callback);
    static bool isServerMember(const QJsonValue &value);

    // The registration form's rules: the identifier a typed server name stands for (trimmed,
    // lower-cased), whether it is a valid one, and whether a trimmed e-mail address is.
    static QString formServerName(const QString &typed);
    static bool serverNameRule(const QString &serverName);
    static bool emailRule(const QString &email);

    Firebase firebase;
    QString serverName;
    QJsonObject tripsCache;
    QStackedWidget *pages = nullptr;
    QVBoxLayout *navLayout = nullptr;
    QLabel *statusLabel = nullptr;
    QTimer *chatTimer = nullptr;
    QString currentChatId;

private:
    // The client has no sign-out: the console forgets the account by clearing its four texts.
    void clearSignInState();
};

#endif
