#include "adminworkspace.h"
#include "testenvironment.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

// Built with the repository's placeholder firebase.json: the accounts service is never asked.
class UnconfiguredSignInTest : public QObject
{
    Q_OBJECT

private slots:
    void reportsTheConfigurationAtOnce();
};

void UnconfiguredSignInTest::reportsTheConfigurationAtOnce()
{
    AdminWindow window;
    QPushButton *signInButton = Screen::pageButton(window, QStringLiteral("Accedi"));
    QVERIFY(signInButton);
    Screen::signIn(window, QStringLiteral("admin@viaggi-parma.test"), QStringLiteral("segreta"));

    // No event loop has run since the click: the answer came before the call returned.
    QVERIFY(signInButton->isEnabled());
    QCOMPARE(window.statusLabel->text(),
        QStringLiteral("Accesso: Configurazione Firebase incorporata mancante o non valida. "
                       "Rigenera EXE dopo aver aggiornato firebase.json."));
    QVERIFY(window.firebase.localId.isEmpty());
    const auto fields = window.pages->currentWidget()->findChildren<QLineEdit *>();
    QCOMPARE(fields.at(0)->text(), QStringLiteral("admin@viaggi-parma.test"));
}

YORN_TEST_MAIN(UnconfiguredSignInTest)
#include "tst_signin_unconfigured.moc"
