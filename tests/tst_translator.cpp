/*
 * Tests YornAdminLanguages, which turns Italian interface text into the language whose code is
 * stored in QSettings under ui/language. translate() is checked on single strings: a whole-text
 * row, a prefix row that keeps the rest of the text, and codes that must match exactly.
 * updateText() is a sweep over a widget tree. It records each push button's and label's Italian
 * text in yornSourceText, each line edit placeholder's in yornSourcePlaceholder, and what it
 * rendered in yornLastText and yornLastPlaceholder. A later sweep can then tell text the console
 * wrote from its own output, and can restore the exact Italian. Every test stores its language
 * first, and tests that build an AdminWindow store it again at the end.
 */
#include "adminwindow.h"
#include "dictionarystate.h"
#include "testenvironment.h"
#include "yornadminlanguages.h"

#include <QCheckBox>
#include <QCommandLinkButton>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <new>

namespace {

// A null code removes the key, so the default language applies. Any non-null string, including
// malformed codes from data rows, is stored exactly as given so that it reaches the translator
// unchanged.
void storeLanguage(const QString &code)
{
    // The same organization and application names are used on every call, so all tests share one
    // store. QSettings writes back when this local object is destroyed at the end of the function.
    QSettings settings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin"));
    if (code.isNull())
        settings.remove(QStringLiteral("ui/language"));
    else
        settings.setValue(QStringLiteral("ui/language"), code);
}

// A small widget tree like a page: a button, a label, a line edit and a combo-free frame.
struct Page
{
    // Declared first so that it exists before the initializers below pass &root. As parent it owns
    // every child, so destroying a Page deletes the whole tree.
    QWidget root;
    QPushButton *button = new QPushButton(QStringLiteral("Accedi"), &root);
    QLabel *label = new QLabel(QStringLiteral("Utente: abc"), &root);
    QLineEdit *edit = new QLineEdit(&root);
    // This label sits under an unnamed plain QWidget, so the sweep has to descend through a widget
    // it does not translate to reach it.
    QLabel *nested = new QLabel(QStringLiteral("Pronto"), new QWidget(&root));
    // Has no text at all; the tests check that the sweep still records properties for it.
    QLabel *empty = new QLabel(&root);

    // The placeholder, not the edit's own text, is what the sweep is expected to translate.
    Page() { edit->setPlaceholderText(QStringLiteral("Inserisci il tuo nome")); }
};

// Stores another language the moment the sweep has finished with the watched widget.
struct LanguageSwitch : QObject
{
    // The filter object has no parent, so it must stay alive as long as the sweep runs on the
    // watched widget; the test keeps it on its own stack.
    LanguageSwitch(QWidget *watched, const QString &code)
        : code(code)
    {
        watched->installEventFilter(this);
    }

    // setProperty with a dynamic name sends a QDynamicPropertyChangeEvent to the widget, and the
    // filter sees it. That happens right after the sweep writes yornLastText, which is mid-pass
    // when other widgets follow.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (!done && event->type() == QEvent::DynamicPropertyChange
            && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName()
                == QByteArrayLiteral("yornLastText")) {
            storeLanguage(code);
            // Set so that later sweeps don't store the code again, and so the test can check that
            // the switch really happened.
            done = true;
        }
        // Returning false lets the property change go through to the widget as usual.
        return false;
    }

    QString code;
    bool done = false;
};

} // namespace

class TranslatorTest : public QObject
{
    Q_OBJECT

private slots:
    void italianNeverBuildsTheTable();
    void translatesByRowOrPrefix_data();
    void translatesByRowOrPrefix();
    void sweepRecordsSourceAndLastTexts();
    void sweepVisitsOnlyPushButtonsLabelsAndLineEdits();
    void sweepTakesConsoleTextsAsNewSources();
    void sweepBringsBackTheExactItalianTexts();
    void sweepLeavesTypedTextAlone();
    void sweepVisitsANewWidgetInAGoneOnesPlace();
    void sweepReachesAnOpenMessageBox();
    void sweepRendersAPassInTheLanguageReadAtItsStart();
    void windowShowsTheStoredLanguageBeforeAnyTick_data();
    void windowShowsTheStoredLanguageBeforeAnyTick();
};

// QtTest runs private slots in the order they are declared, so this check sees the table before
// any other test has had a chance to translate.
void TranslatorTest::italianNeverBuildsTheTable()
{
    // With the key removed, the reported language is the default "it" and text comes back
    // unchanged.
    storeLanguage(QString());
    QCOMPARE(YornAdminLanguages::language(), QStringLiteral("it"));
    QCOMPARE(YornAdminLanguages::translate(QStringLiteral("Accedi")), QStringLiteral("Accedi"));
    storeLanguage(QStringLiteral("it"));
    QCOMPARE(
        YornAdminLanguages::translate(QStringLiteral("Utente: x")), QStringLiteral("Utente: x"));
    // Italian, whether it is the default or stored explicitly, answers without building the
    // dictionary.
    QVERIFY(!isDictionaryBuilt());

    // "EN" matches no code, so the text comes back unchanged; the table is still built while
    // looking.
    storeLanguage(QStringLiteral("EN"));
    QCOMPARE(YornAdminLanguages::translate(QStringLiteral("Accedi")), QStringLiteral("Accedi"));
    QVERIFY2(isDictionaryBuilt(), "any code but it builds the table, even one it then refuses");
}

void TranslatorTest::translatesByRowOrPrefix_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // An exact row replaces the whole text.
    QTest::newRow("exact row") << "en"
                               << "Accedi"
                               << "Sign in";
    // The prefix row "Utente: " is swapped and whatever follows it is kept: "Utente: abc" becomes
    // "User: abc".
    QTest::newRow("prefix row keeps the rest") << "en"
                                               << "Utente: Mario Rossi"
                                               << "User: Mario Rossi";
    // A prefix row includes its trailing blank, so "Utente:" without it matches nothing.
    QTest::newRow("prefix without its space") << "en"
                                              << "Utente:"
                                              << "Utente:";
    // Matching is case-sensitive.
    QTest::newRow("other case") << "en"
                                << "accedi"
                                << "accedi";
    // Text is not trimmed before lookup, so a leading blank prevents the match.
    QTest::newRow("leading blank") << "en"
                                   << " Accedi"
                                   << " Accedi";
    // The text starts with a key followed by ": ", but no prefix row covers it, so nothing
    // changes.
    QTest::newRow("row that is no prefix row") << "en"
                                               << "Profilo: timeout"
                                               << "Profilo: timeout";
    // Only the prefix is replaced; the rest stays as written, whatever it contains.
    QTest::newRow("rest is never looked up") << "en"
                                             << "Errore: Inserisci un nome valido."
                                             << "Error: Inserisci un nome valido.";
    // Text equal to a whole prefix row translates, with an empty rest.
    QTest::newRow("text equal to a prefix row") << "pl"
                                                << "Viaggi: "
                                                << "Podróże: ";
    // Only the leading prefix is replaced; the later "RITORNO" stays in Italian.
    QTest::newRow("only the start counts") << "ru"
                                           << "PARTENZA  01-02-2027     RITORNO  05-02-2027"
                                           << "ОТПРАВЛЕНИЕ  01-02-2027     RITORNO  05-02-2027";
    // A key that appears inside a longer text is not found.
    QTest::newRow("key inside a longer text") << "en"
                                              << "Premi Accedi"
                                              << "Premi Accedi";
    QTest::newRow("prefix row in the middle") << "en"
                                              << "Premi Utente: Mario"
                                              << "Premi Utente: Mario";
    // Leading blanks stop a prefix from matching at the start.
    QTest::newRow("prefix row behind blanks") << "ru"
                                              << "     RITORNO  05-02-2027"
                                              << "     RITORNO  05-02-2027";
    QTest::newRow("prefix row inside a message") << "pl"
                                                 << "Ciao a tutti! Email: mario@example.com"
                                                 << "Ciao a tutti! Email: mario@example.com";
    QTest::newRow("prefix row at the end") << "ru"
                                           << "Ultimo messaggio di sistema: Errore: "
                                           << "Ultimo messaggio di sistema: Errore: ";
    // Codes must match exactly; capitals, a trailing blank, unknown and empty codes all leave the
    // text unchanged.
    QTest::newRow("code in capitals") << "EN"
                                      << "Accedi"
                                      << "Accedi";
    QTest::newRow("code with a blank") << "en "
                                       << "Accedi"
                                       << "Accedi";
    QTest::newRow("unknown code") << "de"
                                  << "Accedi"
                                  << "Accedi";
    QTest::newRow("empty code") << ""
                                << "Accedi"
                                << "Accedi";
    // Empty text stays empty.
    QTest::newRow("empty text") << "en"
                                << ""
                                << "";
    QTest::newRow("polish") << "pl"
                            << "Esci"
                            << "Wyloguj się";
    QTest::newRow("russian prefix") << "ru"
                                    << "ID account: u1"
                                    << "ID аккаунта: u1";
}

// The code is stored before translate() runs so that each row sees its own language.
void TranslatorTest::translatesByRowOrPrefix()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    storeLanguage(code);
    QTEST(YornAdminLanguages::translate(text), "expected");
}

void TranslatorTest::sweepRecordsSourceAndLastTexts()
{
    storeLanguage(QStringLiteral("en"));
    Page page;
    // A single sweep over the whole tree.
    YornAdminLanguages::updateText(&page.root);

    QCOMPARE(page.button->text(), QStringLiteral("Sign in"));
    QCOMPARE(page.button->property("yornSourceText").toString(), QStringLiteral("Accedi"));
    QCOMPARE(page.button->property("yornLastText").toString(), QStringLiteral("Sign in"));
    QCOMPARE(page.label->text(), QStringLiteral("User: abc"));
    QCOMPARE(page.nested->text(), QStringLiteral("Ready"));
    QCOMPARE(page.edit->placeholderText(), QStringLiteral("Enter your name"));
    QCOMPARE(page.edit->property("yornSourcePlaceholder").toString(),
        QStringLiteral("Inserisci il tuo nome"));
    // Only validity is checked, since the placeholder's rendered text was already compared above.
    QVERIFY(page.edit->property("yornLastPlaceholder").isValid());
    // The edit's typed text is never swept, so the edit gets no yornSourceText.
    QVERIFY(!page.edit->property("yornSourceText").isValid());
    // An empty label still gets both properties, holding empty text.
    QVERIFY(page.empty->property("yornSourceText").isValid());
    QVERIFY(page.empty->property("yornLastText").isValid());
    // The plain root widget is walked through but gets no properties.
    QVERIFY(!page.root.property("yornSourceText").isValid());

    // A second sweep translates nothing twice.
    YornAdminLanguages::updateText(&page.root);
    // The label shows its yornLastText, so the second sweep keeps "Utente: abc" as its source
    // instead of treating "User: abc" as new Italian.
    QCOMPARE(page.label->text(), QStringLiteral("User: abc"));
    QCOMPARE(page.label->property("yornSourceText").toString(), QStringLiteral("Utente: abc"));
}

void TranslatorTest::sweepVisitsOnlyPushButtonsLabelsAndLineEdits()
{
    storeLanguage(QStringLiteral("en"));
    QWidget root;
    auto *linkButton = new QCommandLinkButton(QStringLiteral("Accedi"), &root);
    auto *checkBox = new QCheckBox(QStringLiteral("Accedi"), &root);
    auto *toolButton = new QToolButton(&root);
    toolButton->setText(QStringLiteral("Accedi"));
    auto *frame = new QFrame(&root);
    auto *insideFrame = new QLabel(QStringLiteral("Esci"), frame);
    // Buttons that are not push buttons, a frame, and a label inside that frame.
    YornAdminLanguages::updateText(&root);

    // A push button of any kind is one; other buttons are not, whatever their text.
    QCOMPARE(linkButton->text(), QStringLiteral("Sign in"));
    // The check box and tool button keep their Italian text, and together with the frame they
    // receive no dynamic property at all.
    QCOMPARE(checkBox->text(), QStringLiteral("Accedi"));
    QCOMPARE(toolButton->text(), QStringLiteral("Accedi"));
    QVERIFY(checkBox->dynamicPropertyNames().isEmpty());
    QVERIFY(toolButton->dynamicPropertyNames().isEmpty());
    QVERIFY(frame->dynamicPropertyNames().isEmpty());
    // The sweep still descends into children of widgets it does not translate.
    QCOMPARE(insideFrame->text(), QStringLiteral("Sign out"));
}

void TranslatorTest::sweepTakesConsoleTextsAsNewSources()
{
    storeLanguage(QStringLiteral("en"));
    Page page;
    YornAdminLanguages::updateText(&page.root);

    // The console writes new Italian text that differs from yornLastText, so the next sweep takes
    // it as the new source and translates it.
    page.label->setText(QStringLiteral("Viaggi: 3"));
    YornAdminLanguages::updateText(&page.root);
    QCOMPARE(page.label->property("yornSourceText").toString(), QStringLiteral("Viaggi: 3"));
    QCOMPARE(page.label->text(), QStringLiteral("Trips: 3"));

    // The console writing what the sweep left there is no new source.
    page.button->setText(QStringLiteral("Sign in"));
    YornAdminLanguages::updateText(&page.root);
    QCOMPARE(page.button->property("yornSourceText").toString(), QStringLiteral("Accedi"));
}

void TranslatorTest::sweepBringsBackTheExactItalianTexts()
{
    storeLanguage(QStringLiteral("en"));
    Page page;
    YornAdminLanguages::updateText(&page.root);
    // Text set between sweeps becomes the source on the next sweep.
    page.nested->setText(QStringLiteral("Autenticazione in corso..."));
    YornAdminLanguages::updateText(&page.root);
    QCOMPARE(page.nested->text(), QStringLiteral("Signing in..."));

    // Switching back to it restores every stored source exactly, including the one set after the
    // first sweep.
    storeLanguage(QStringLiteral("it"));
    YornAdminLanguages::updateText(&page.root);
    QCOMPARE(page.button->text(), QStringLiteral("Accedi"));
    QCOMPARE(page.label->text(), QStringLiteral("Utente: abc"));
    QCOMPARE(page.nested->text(), QStringLiteral("Autenticazione in corso..."));
    QCOMPARE(page.edit->placeholderText(), QStringLiteral("Inserisci il tuo nome"));
}

// A widget may be made where a deleted one lay in memory; what the sweep remembers of the gone
// label must not pass for the new one's.
void TranslatorTest::sweepVisitsANewWidgetInAGoneOnesPlace()
{
    storeLanguage(QStringLiteral("en"));
    QWidget root;
    // A raw, suitably aligned buffer, so that both labels are built at the same address with
    // placement new.
    alignas(QLabel) unsigned char place[sizeof(QLabel)];
    auto *gone = new (place) QLabel(QStringLiteral("Accedi"), &root);
    YornAdminLanguages::updateText(&root);
    QCOMPARE(gone->text(), QStringLiteral("Sign in"));
    // The QObject destructor removes the label from root's children and leaves the memory in place
    // for reuse.
    gone->~QLabel();

    // The new label starts with "Sign in". If the sweep judged by address, this would match the
    // gone label's yornLastText and pass for already translated.
    auto *label = new (place) QLabel(QStringLiteral("Sign in"), &root);
    YornAdminLanguages::updateText(&root);
    // The properties show that it is treated as a fresh source, so "Sign in" is its Italian.
    QCOMPARE(label->property("yornSourceText").toString(), QStringLiteral("Sign in"));
    QCOMPARE(label->property("yornLastText").toString(), QStringLiteral("Sign in"));

    storeLanguage(QStringLiteral("it"));
    YornAdminLanguages::updateText(&root);
    // Back in it, the label shows its recorded source, which is "Sign in" itself.
    QCOMPARE(label->text(), QStringLiteral("Sign in"));
    // Destroyed by hand before root's destructor runs, since root would otherwise delete a child
    // that lives in a stack buffer.
    label->~QLabel();
}

void TranslatorTest::sweepLeavesTypedTextAlone()
{
    storeLanguage(QStringLiteral("en"));
    Page page;
    page.edit->setText(QStringLiteral("Accedi"));
    YornAdminLanguages::updateText(&page.root);
    QCOMPARE(page.edit->text(), QStringLiteral("Accedi"));
    QCOMPARE(page.edit->placeholderText(), QStringLiteral("Enter your name"));
}

void TranslatorTest::sweepReachesAnOpenMessageBox()
{
    storeLanguage(QStringLiteral("en"));
    // The window has to be shown so that its retranslation runs while the event loop turns in QTRY
    // below.
    AdminWindow window;
    window.show();
    QMessageBox question(QMessageBox::Question, QStringLiteral("Elimina viaggio"),
        QStringLiteral("Eliminare definitivamente il viaggio?"), QMessageBox::Yes | QMessageBox::No,
        &window);
    // open() returns at once, leaving the window-modal box up while the test goes on.
    question.open();
    // qt_msgbox_label is the object name Qt gives the message text inside a QMessageBox.
    auto *message = question.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(message);
    // QTRY waits for the retranslation to reach the box, which is a separate top-level window with
    // the main window as its parent.
    QTRY_COMPARE(message->text(), QStringLiteral("Permanently delete this trip?"));
    // The window title is not a push button, label or line edit, so it stays in Italian.
    QCOMPARE(question.windowTitle(), QStringLiteral("Elimina viaggio"));
    QTRY_COMPARE(window.statusLabel->text(), QStringLiteral("Ready"));
    question.close();
    // Restores Italian so later tests start from the default.
    storeLanguage(QStringLiteral("it"));
}

void TranslatorTest::sweepRendersAPassInTheLanguageReadAtItsStart()
{
    storeLanguage(QStringLiteral("en"));
    QWidget root;
    auto *first = new QLabel(QStringLiteral("Accedi"), &root);
    auto *second = new QLabel(QStringLiteral("Esci"), &root);
    // Someone stores another language while the pass is half done: the pass already knows
    // which language it renders, and the next pass renders the new one.
    LanguageSwitch switchToRussian(first, QStringLiteral("ru"));
    YornAdminLanguages::updateText(&root);
    QVERIFY(switchToRussian.done);
    // The setting really changed during the pass.
    QCOMPARE(YornAdminLanguages::language(), QStringLiteral("ru"));
    // Both labels are rendered in the language that was read when the pass started.
    QCOMPARE(first->text(), QStringLiteral("Sign in"));
    QCOMPARE(second->text(), QStringLiteral("Sign out"));

    // first shows its yornLastText, so its source "Accedi" is kept and translated into the
    // language now stored.
    YornAdminLanguages::updateText(&root);
    QCOMPARE(first->text(), QStringLiteral("Войти"));
    QCOMPARE(second->text(), QStringLiteral("Выйти"));
}

void TranslatorTest::windowShowsTheStoredLanguageBeforeAnyTick_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("signInHeading");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("profileHeading");

    QTest::newRow("english") << QStringLiteral("en") << QStringLiteral("Administrator sign-in")
                             << QStringLiteral("Ready") << QStringLiteral("Administrator profile");
    QTest::newRow("russian") << QStringLiteral("ru") << QStringLiteral("Вход администратора")
                             << QStringLiteral("Готово")
                             << QStringLiteral("Профиль администратора");
    QTest::newRow("italian") << QStringLiteral("it") << QStringLiteral("Accesso amministratore")
                             << QStringLiteral("Pronto")
                             << QStringLiteral("Profilo amministratore");
}

void TranslatorTest::windowShowsTheStoredLanguageBeforeAnyTick()
{
    QFETCH(QString, code);
    QFETCH(QString, signInHeading);
    QFETCH(QString, status);
    QFETCH(QString, profileHeading);
    // Stored before the window is constructed, since the test expects translated text straight
    // from the constructor.
    storeLanguage(code);

    // No event is processed in between: the retranslation timer never fires here.
    AdminWindow window;
    // The visible page's heading is found by its object name "heading".
    auto heading = [&window]() {
        return window.pages->currentWidget()
            ->findChild<QLabel *>(QStringLiteral("heading"))
            ->text();
    };
    QCOMPARE(heading(), signInHeading);
    QCOMPARE(window.statusLabel->text(), status);

    QVBoxLayout *column = nullptr;
    // content() builds a new page with a heading and passes back, through column, the layout that
    // label() adds to.
    QWidget *page = window.content(QStringLiteral("Profilo amministratore"), column);
    QLabel *line = window.label(QStringLiteral("ID account: u1"), column);
    // No event loop runs here, so showPage itself must render the page in the stored language.
    window.showPage(page);
    QCOMPARE(heading(), profileHeading);
    // The label keeps the text it was made with as its source.
    QCOMPARE(line->property("yornSourceText").toString(), QStringLiteral("ID account: u1"));
    // Restores Italian for the tests that follow.
    storeLanguage(QStringLiteral("it"));
}

// The moc include below is needed because TranslatorTest declares Q_OBJECT inside this .cpp file.
YORN_TEST_MAIN(TranslatorTest)
#include "tst_translator.moc"
