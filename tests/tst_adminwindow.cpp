#include "adminwindow.h"
#include "testenvironment.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

class AdminWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void opensOnTheSignInPageReady();
    void keepsExactlyOnePage();
    void stopsTheChatTimerOnEveryPageChange();
    void keepsItsFrameSizes();
    void closingWithRequestsInFlightRunsNoCallback();
};

void AdminWindowTest::opensOnTheSignInPageReady()
{
    AdminWindow window;
    window.show();
    QCOMPARE(window.statusLabel->text(), QStringLiteral("Pronto"));
    QCOMPARE(window.windowTitle(), QStringLiteral("YORN Admin | Windows"));
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(window.pages->count(), 1);
    auto *heading = window.pages->currentWidget()->findChild<QLabel *>(QStringLiteral("heading"));
    QVERIFY(heading);
    QCOMPARE(heading->text(), QStringLiteral("Accesso amministratore"));
    QVERIFY(window.serverName.isEmpty() && window.tripsCache.isEmpty());
}

void AdminWindowTest::keepsExactlyOnePage()
{
    AdminWindow window;
    QPointer<QWidget> first = window.pages->currentWidget();
    QVBoxLayout *column = nullptr;
    QWidget *second = window.content(QStringLiteral("Seconda"), column);
    window.showPage(second);
    QCOMPARE(window.pages->count(), 1);
    QCOMPARE(window.pages->currentWidget(), second);
    QVERIFY2(first, "the old page goes only when the event loop runs again");
    QTRY_VERIFY(!first);

    QWidget *third = window.content(QStringLiteral("Terza"), column);
    window.showPage(third);
    // Three swaps in a row, without running the event loop, still leave only one page in the
    // stack.
    window.showPage(window.content(QStringLiteral("Quarta"), column));
    QCOMPARE(window.pages->count(), 1);
}

void AdminWindowTest::stopsTheChatTimerOnEveryPageChange()
{
    AdminWindow window;
    window.chatTimer = new QTimer(&window);
    window.chatTimer->start(6000);
    QVBoxLayout *column = nullptr;
    window.showPage(window.content(QStringLiteral("Chat"), column));
    QVERIFY(!window.chatTimer->isActive());
}

void AdminWindowTest::keepsItsFrameSizes()
{
    AdminWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.minimumSize(), QSize(900, 620));
    window.resize(400, 300);
    // A resize below the minimum is clamped, so the window settles back at 900 x 620.
    QTRY_COMPARE(window.size(), QSize(900, 620));

    auto *sidebar = window.findChild<QFrame *>(QStringLiteral("sidebar"));
    QVERIFY(sidebar);
    QCOMPARE(sidebar->width(), 250);
    // The sidebar keeps 250 pixels at both window sizes, so all extra width goes to the pages
    // widget.
    QCOMPARE(window.pages->width(), window.centralWidget()->width() - 250);
    window.resize(1320, 860);
    QTRY_COMPARE(window.pages->width(), window.centralWidget()->width() - 250);
    QCOMPARE(sidebar->width(), 250);
}

void AdminWindowTest::closingWithRequestsInFlightRunsNoCallback()
{
    auto server = TestEnvironment::startStandIn();
    QVERIFY(server);
    bool called = false;
    {
        AdminWindow window;
        window.firebase.send(QNetworkAccessManager::GetOperation,
            QUrl(TestEnvironment::baseUrl() + QStringLiteral("/__test/hold")), QJsonValue(),
            [&called](QJsonValue, QString) { called = true; });
        QTRY_VERIFY(!server->received.isEmpty());
    }
    QTest::qWait(100);
    QVERIFY(!called);
}

YORN_TEST_MAIN(AdminWindowTest)
#include "tst_adminwindow.moc"
