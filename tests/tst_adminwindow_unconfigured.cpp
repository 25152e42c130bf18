/*
 * Checks that an AdminWindow whose Firebase is not ready opens showing the configuration message
 * in its status label, yet still with one page carrying a heading.
 */
#include "adminwindow.h"
#include "testenvironment.h"

#include <QLabel>
#include <QStackedWidget>

// Built with the repository's placeholder firebase.json.
class UnconfiguredWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void opensWithTheConfigurationMessage();
};

void UnconfiguredWindowTest::opensWithTheConfigurationMessage()
{
    AdminWindow window;
    window.show();
    // Confirms this binary really was built unconfigured, so the status check tests the intended
    // case.
    QVERIFY(!window.firebase.ready());
    QCOMPARE(window.statusLabel->text(),
        QStringLiteral("Configura firebase.json con API key Web e databaseUrl prima di "
                       "compilare."));
    QCOMPARE(window.pages->count(), 1);
    QVERIFY(window.pages->currentWidget()->findChild<QLabel *>(QStringLiteral("heading")));
}

YORN_TEST_MAIN(UnconfiguredWindowTest)
#include "tst_adminwindow_unconfigured.moc"
