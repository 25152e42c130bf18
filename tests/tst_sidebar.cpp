/*
 * Checks the admin window's sidebar with data-driven QtTest slots. It covers the language selector
 * and the stored language setting, rebuilding the column after the sign-in state changes, where
 * each entry leads, signing out, the font fallback, and whether entries fit in each language and
 * window size. The shared AdminWorkspace is started once in initTestCase and seeded with one trip,
 * and every test builds its own fresh AdminWindow. init clears the stored settings before every
 * row, so a row starts with no language unless it stores one itself. The helpers in the anonymous
 * namespace read and write that setting and list the sidebar's widgets in layout order.
 */
#include "adminworkspace.h"
#include "testenvironment.h"
#include "yornadminlanguages.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Returns an invalid QVariant when the key is absent, so it compares equal to the invalid value of
// a "nothing stored" row.
QVariant storedLanguage()
{
    return QSettings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin"))
        .value(QStringLiteral("ui/language"));
}

void storeLanguage(const QVariant &code)
{
    QSettings settings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin"));
    // Every key is cleared first, so passing an invalid QVariant leaves the settings empty.
    // showsTheStoredLanguageWithoutWriting relies on this when it counts the keys.
    settings.clear();
    if (code.isValid())
        settings.setValue(QStringLiteral("ui/language"), code);
}

// Precondition: the window has a frame named sidebar that holds a combo box. findChild returns the
// first match it finds.
QComboBox *languageSelector(AdminWindow &window)
{
    return window.findChild<QFrame *>(QStringLiteral("sidebar"))->findChild<QComboBox *>();
}

// What the sidebar's column holds, in order: object names of labels, types of the rest.
QStringList columnWidgets(AdminWindow &window)
{
    QStringList widgets;
    for (int index = 0; index < window.navLayout->count(); ++index) {
        QWidget *widget = window.navLayout->itemAt(index)->widget();
        // Items with no widget make qobject_cast return null and add nothing, as do widgets of
        // other types. Only labels, selectors and buttons reach the list.
        if (qobject_cast<QLabel *>(widget))
            widgets.append(widget->objectName());
        else if (qobject_cast<QComboBox *>(widget))
            widgets.append(QStringLiteral("selector"));
        else if (qobject_cast<QPushButton *>(widget))
            widgets.append(QStringLiteral("button"));
    }
    return widgets;
}

} // namespace

// Each *_data slot supplies the rows for the slot of the same name without that suffix. QtTest
// calls init before every row.
class SidebarTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void showsTheStoredLanguageWithoutWriting_data();
    void showsTheStoredLanguageWithoutWriting();
    void storesAndAppliesAPickedLanguageAtOnce_data();
    void storesAndAppliesAPickedLanguageAtOnce();
    void rebuildsWithoutLeftovers_data();
    void rebuildsWithoutLeftovers();
    void entriesOpenTheirPages_data();
    void entriesOpenTheirPages();
    void signingOutReturnsToTheVisitorsSidebar();
    void namedFontHasACloseStandIn();
    void entriesFitTheirButtons_data();
    void entriesFitTheirButtons();
    void fitsEveryWindowSize_data();
    void fitsEveryWindowSize();

private:
    // Started once in initTestCase and kept for every test and row.
    AdminWorkspace workspace;
};

void SidebarTest::initTestCase()
{
    QVERIFY(workspace.start());
    // signingOutReturnsToTheVisitorsSidebar later expects exactly this one trip in the window's
    // cache.
    workspace.addTrip(QStringLiteral("lisbona_20260601_20260607_1"), AdminWorkspace::server);
}

void SidebarTest::init()
{
    // With an invalid value, storeLanguage only clears, so no language carries over from an
    // earlier row.
    storeLanguage(QVariant());
}

// The rows cover an absent value, codes the selector does not offer, and two codes it does. The
// upper-case "EN" is expected to fall back to Italian just like "de", so the match is
// case-sensitive.
void SidebarTest::showsTheStoredLanguageWithoutWriting_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("shownCode");
    QTest::addColumn<QString>("signInText");

    QTest::newRow("nothing stored")
        << QVariant() << QStringLiteral("it") << QStringLiteral("Accedi");
    QTest::newRow("unknown code") << QVariant(QStringLiteral("de")) << QStringLiteral("it")
                                  << QStringLiteral("Accedi");
    QTest::newRow("capitalised code")
        << QVariant(QStringLiteral("EN")) << QStringLiteral("it") << QStringLiteral("Accedi");
    QTest::newRow("english") << QVariant(QStringLiteral("en")) << QStringLiteral("en")
                             << QStringLiteral("Sign in");
    QTest::newRow("polish") << QVariant(QStringLiteral("pl")) << QStringLiteral("pl")
                            << QStringLiteral("Zaloguj się");
}

void SidebarTest::showsTheStoredLanguageWithoutWriting()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, shownCode);
    QFETCH(QString, signInText);
    storeLanguage(stored);

    AdminWindow window;
    QComboBox *selector = languageSelector(window);
    // Four languages are offered; this test uses it, en and pl, and the next one also uses ru.
    QCOMPARE(selector->count(), 4);
    QCOMPARE(selector->currentData().toString(), shownCode);
    // Showing the stored language is no change of it, and the window opens in it.
    QCOMPARE(storedLanguage(), stored);
    // The first sidebar entry is the sign-in button, so its text shows which language the window
    // opened in.
    QCOMPARE(Screen::sidebarButtons(window).constFirst(), signInText);

    // QComboBox emits no change signal when the index is set to its current value. Even so,
    // nothing may be written: for example, the "de" row must still read back "de", not the shown
    // "it".
    selector->setCurrentIndex(selector->currentIndex());
    QCOMPARE(storedLanguage(), stored);
    // There is exactly one key when a value was stored and none otherwise, so showing a fallback
    // must not create the key.
    QCOMPARE(QSettings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin")).allKeys().size(),
        stored.isValid() ? 1 : 0);
}

// Each item text pairs a flag with the language's own name. Each row checks the sign-in button and
// the page heading after that item is picked.
void SidebarTest::storesAndAppliesAPickedLanguageAtOnce_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("itemText");
    QTest::addColumn<QString>("signInText");
    QTest::addColumn<QString>("headingText");

    QTest::newRow("english") << QStringLiteral("en") << QStringLiteral("🇬🇧 English")
                             << QStringLiteral("Sign in")
                             << QStringLiteral("Administrator sign-in");
    QTest::newRow("russian") << QStringLiteral("ru") << QStringLiteral("🇷🇺 Русский")
                             << QStringLiteral("Войти") << QStringLiteral("Вход администратора");
    QTest::newRow("polish") << QStringLiteral("pl") << QStringLiteral("🇵🇱 Polski")
                            << QStringLiteral("Zaloguj się")
                            << QStringLiteral("Logowanie administratora");
}

void SidebarTest::storesAndAppliesAPickedLanguageAtOnce()
{
    QFETCH(QString, code);
    QFETCH(QString, itemText);
    QFETCH(QString, signInText);
    QFETCH(QString, headingText);

    AdminWindow window;
    QComboBox *selector = languageSelector(window);
    const int index = selector->findText(itemText);
    // Index 0 is Italian, which the window already shows with nothing stored, so a row must pick
    // some later index.
    QVERIFY(index > 0);
    selector->setCurrentIndex(index);

    // No event has been processed, so the retranslation timer has not run yet.
    QCOMPARE(storedLanguage().toString(), code);
    QCOMPARE(Screen::sidebarButtons(window).constFirst(), signInText);
    QCOMPARE(Screen::heading(window), headingText);

    // Returning to index 0 stores "it" explicitly instead of removing the key, and it restores the
    // Italian visitor entries and heading at once.
    selector->setCurrentIndex(0);
    QCOMPARE(storedLanguage().toString(), QStringLiteral("it"));
    QCOMPARE(Screen::sidebarButtons(window), Screen::visitorEntries);
    QCOMPARE(Screen::heading(window), QStringLiteral("Accesso amministratore"));
}

// Only a non-empty account id together with a non-empty server name yields the administrator
// entries; either one alone keeps the visitor entries.
void SidebarTest::rebuildsWithoutLeftovers_data()
{
    QTest::addColumn<QString>("accountId");
    QTest::addColumn<QString>("serverName");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("visitor") << QString() << QString() << Screen::visitorEntries;
    QTest::newRow("account without admitted server")
        << QStringLiteral("uid-1") << QString() << Screen::visitorEntries;
    QTest::newRow("admitted server without account")
        << QString() << QStringLiteral("viaggi-parma") << Screen::visitorEntries;
    QTest::newRow("administrator") << QStringLiteral("uid-1") << QStringLiteral("viaggi-parma")
                                   << Screen::administratorEntries;
}

void SidebarTest::rebuildsWithoutLeftovers()
{
    QFETCH(QString, accountId);
    QFETCH(QString, serverName);
    QFETCH(QStringList, entries);

    AdminWindow window;
    auto *sidebar = window.findChild<QFrame *>(QStringLiteral("sidebar"));
    // QPointer turns null once the first selector is deleted, which lets the test watch its
    // deferred deletion.
    QPointer<QComboBox> firstSelector = languageSelector(window);
    window.firebase.localId = accountId;
    window.serverName = serverName;
    window.reloadNav();
    // The second rebuild must replace what the first one built rather than add to it.
    window.reloadNav();

    QCOMPARE(Screen::sidebarButtons(window), entries);
    // The logo, the brand, two subtitle labels and the selector head the column, followed by one
    // button per entry. For example, the two visitor entries give 7 widgets in all.
    const QStringList expectedColumn
        = QStringList {QStringLiteral("logoImage"), QStringLiteral("brand"),
              QStringLiteral("navSubtitle"), QStringLiteral("navSubtitle"),
              QStringLiteral("selector")}
        + QStringList(entries.size(), QStringLiteral("button"));
    QCOMPARE(columnWidgets(window), expectedColumn);
    QVERIFY2(firstSelector, "removed widgets are deleted later, not at once");
    QVERIFY(window.navLayout->indexOf(firstSelector.data()) < 0);

    // QTRY_VERIFY spins the event loop, which carries out the deferred deletions. After that the
    // sidebar must hold exactly one selector, one logo and no stray buttons.
    QTRY_VERIFY(!firstSelector);
    QCOMPARE(sidebar->findChildren<QComboBox *>().size(), 1);
    QCOMPARE(sidebar->findChildren<QLabel *>(QStringLiteral("logoImage")).size(), 1);
    QCOMPARE(sidebar->findChildren<QPushButton *>().size(), entries.size());
    const auto primaries = sidebar->findChildren<QPushButton *>(QStringLiteral("primary"));
    // Only the visitor sidebar has a button named primary.
    QCOMPARE(primaries.size(), entries == Screen::visitorEntries ? 1 : 0);

    auto *logo = sidebar->findChild<QLabel *>(QStringLiteral("logoImage"));
    QVERIFY(!logo->pixmap().isNull());
    QVERIFY(logo->pixmap().width() <= 200 && logo->pixmap().height() <= 84);
    // The pixmap must fit within 200 by 84 and reach at least one of those bounds, as fitting with
    // its aspect ratio kept would give. For example, a 400 by 100 source becomes 200 by 50.
    QVERIFY(logo->pixmap().width() == 200 || logo->pixmap().height() == 84);
}

void SidebarTest::entriesOpenTheirPages_data()
{
    QTest::addColumn<bool>("administrator");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("heading");

    QTest::newRow("Accedi") << false << QStringLiteral("Accedi")
                            << QStringLiteral("Accesso amministratore");
    QTest::newRow("Registrati") << false << QStringLiteral("Registrati")
                                << QStringLiteral("Crea il tuo spazio YORN");
    QTest::newRow("Dashboard") << true << QStringLiteral("Dashboard")
                               << QStringLiteral("Dashboard amministratore");
    QTest::newRow("Gestisci viaggi")
        << true << QStringLiteral("Gestisci viaggi") << QStringLiteral("Gestisci viaggi");
    QTest::newRow("Aggiungi viaggio")
        << true << QStringLiteral("Aggiungi viaggio") << QStringLiteral("Crea un nuovo viaggio");
    QTest::newRow("Prenotazioni") << true << QStringLiteral("Prenotazioni")
                                  << QStringLiteral("Prenotazioni · Gestione richieste");
    QTest::newRow("Utenti") << true << QStringLiteral("Utenti")
                            << QStringLiteral("Utenti del server");
    QTest::newRow("Global Chat") << true << QStringLiteral("Global Chat")
                                 << QStringLiteral("Global Chat · Conversazioni");
    QTest::newRow("Profilo") << true << QStringLiteral("Profilo")
                             << QStringLiteral("Profilo amministratore");
}

void SidebarTest::entriesOpenTheirPages()
{
    QFETCH(bool, administrator);
    QFETCH(QString, entry);
    QFETCH(QString, heading);

    AdminWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Each row first moves away from its target page, so the heading check proves that the click
    // navigated. Administrators go to an unrelated "Altrove" page and visitors go to registration.
    if (administrator) {
        QVERIFY(Screen::signInAsAdministrator(window));
        QVBoxLayout *column = nullptr;
        window.showPage(window.content(QStringLiteral("Altrove"), column));
    } else {
        window.registration();
    }
    QPushButton *button = Screen::sidebarButton(window, entry);
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(Screen::heading(window), heading);
    // Exactly one page stays in the stack, so navigating replaces the previous page instead of
    // stacking on top of it.
    QCOMPARE(window.pages->count(), 1);
}

void SidebarTest::signingOutReturnsToTheVisitorsSidebar()
{
    AdminWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(Screen::signInAsAdministrator(window));
    // The seeded trip is cached after sign-in, and it must survive the sign-out below.
    QCOMPARE(window.tripsCache.size(), 1);
    QComboBox *selector = languageSelector(window);
    // Polish is picked before signing out so the test can see the language survive the rebuild.
    selector->setCurrentIndex(selector->findData(QStringLiteral("pl")));

    // "Esci" closes the column; its text is already Polish.
    QPointer<QPushButton> signOut = qobject_cast<QPushButton *>(
        window.navLayout->itemAt(window.navLayout->count() - 1)->widget());
    QVERIFY(signOut);
    QCOMPARE(signOut->text(), QStringLiteral("Wyloguj się"));
    QTest::mouseClick(signOut, Qt::LeftButton);

    // Every credential field is emptied, and so is the admitted server name.
    QVERIFY(window.firebase.localId.isEmpty() && window.firebase.email.isEmpty()
        && window.firebase.idToken.isEmpty() && window.firebase.refreshToken.isEmpty());
    QVERIFY(window.serverName.isEmpty());
    QCOMPARE(window.tripsCache.size(), 1);
    // Two visitor entries exist right after the click. Their Polish texts are compared with
    // QTRY_COMPARE, which lets pending events run first.
    QCOMPARE(Screen::sidebarButtons(window).size(), 2);
    QCOMPARE(languageSelector(window)->currentData().toString(), QStringLiteral("pl"));
    QCOMPARE(storedLanguage().toString(), QStringLiteral("pl"));
    QTRY_COMPARE(Screen::sidebarButtons(window),
        (QStringList {QStringLiteral("Zaloguj się"), QStringLiteral("Zarejestruj się")}));
    // The sign-out button that was clicked is deleted only once the event loop runs.
    QTRY_VERIFY(!signOut);
    QCOMPARE(window.pages->count(), 1);
    // The single remaining page holds an input field.
    QVERIFY(window.pages->currentWidget()->findChild<QLineEdit *>());
}

void SidebarTest::namedFontHasACloseStandIn()
{
    AdminWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPushButton *entry = Screen::sidebarButton(window, QStringLiteral("Accedi"));
    QVERIFY(entry);
    // The button asks for Segoe UI. Outside Windows, font matching is expected to resolve that
    // request to Open Sans.
    QCOMPARE(entry->font().family(), QStringLiteral("Segoe UI"));
#ifdef Q_OS_WIN
    const QString expected = QStringLiteral("Segoe UI");
#else
    const QString expected = QStringLiteral("Open Sans");
#endif
    // What the style sheet names and what the banner paints with.
    QCOMPARE(QFontInfo(entry->font()).family(), expected);
    // The same resolution must hold for a large, light Segoe UI font.
    QCOMPARE(QFontInfo(QFont(QStringLiteral("Segoe UI"), 44, QFont::Light)).family(), expected);
}

// Eight rows: each of four languages, for both the visitor and the administrator sidebar.
void SidebarTest::entriesFitTheirButtons_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("administrator");

    for (const char *code : {"it", "en", "ru", "pl"}) {
        QTest::addRow("%s visitor", code) << QString::fromLatin1(code) << false;
        QTest::addRow("%s administrator", code) << QString::fromLatin1(code) << true;
    }
}

void SidebarTest::entriesFitTheirButtons()
{
    QFETCH(QString, code);
    QFETCH(bool, administrator);
    // The language is stored before the window is built, so the window opens in it.
    storeLanguage(code);

    AdminWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (administrator) {
        window.firebase.localId = QStringLiteral("uid-1");
        window.serverName = QStringLiteral("viaggi-parma");
        // Setting the account id and server name and then rebuilding yields the administrator
        // entries, without any real sign-in.
        window.reloadNav();
    }
    YornAdminLanguages::updateText(&window);
    // New entries of a shown sidebar are shown, styled and laid out from the event loop.
    QApplication::processEvents();
    // Activating the layout now gives every button its final width before anything is measured.
    window.navLayout->activate();

    // The style sheet's horizontal padding and border of a button, and the gap that the style
    // leaves between its icon and its text.
    constexpr int padding = 2 * 16;
    constexpr int border = 2 * 1;
    constexpr int iconGap = 4;
    QStringList cutOff;
    int entries = 0;
    for (int index = 0; index < window.navLayout->count(); ++index) {
        auto *entry = qobject_cast<QPushButton *>(window.navLayout->itemAt(index)->widget());
        if (!entry)
            continue;
        ++entries;
        // The width needed is the text advance plus the icon width plus 4, 32 and 2. For example,
        // a 100 px text with a 16 px icon needs 154 px.
        const int needed = entry->fontMetrics().horizontalAdvance(entry->text())
            + entry->iconSize().width() + iconGap + padding + border;
        // A button counts as cut off if either this computed need or its own size hint exceeds its
        // width. The message reports the larger of the two.
        if (needed > entry->width() || entry->sizeHint().width() > entry->width())
            cutOff.append(QStringLiteral("\"%1\" needs %2 px of %3")
                              .arg(entry->text())
                              .arg(qMax(needed, entry->sizeHint().width()))
                              .arg(entry->width()));
    }
    // There are eight administrator entries and two visitor ones.
    QCOMPARE(entries, administrator ? 8 : 2);
    QVERIFY2(cutOff.isEmpty(), qPrintable(cutOff.join(QStringLiteral("; "))));
}

// Each language is tried at 900 by 620, named smallest, and at 1024 by 640.
void SidebarTest::fitsEveryWindowSize_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QSize>("size");

    for (const char *code : {"it", "en", "ru", "pl"}) {
        QTest::addRow("%s, smallest", code) << QString::fromLatin1(code) << QSize(900, 620);
        QTest::addRow("%s, 1024 by 640", code) << QString::fromLatin1(code) << QSize(1024, 640);
    }
}

void SidebarTest::fitsEveryWindowSize()
{
    QFETCH(QString, code);
    QFETCH(QSize, size);
    storeLanguage(code);

    AdminWindow window;
    window.firebase.localId = QStringLiteral("uid-1");
    window.serverName = QStringLiteral("viaggi-parma");
    window.reloadNav();
    window.resize(size);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The size is set before show, and QTRY_COMPARE waits until the shown window actually has that
    // size.
    QTRY_COMPARE(window.size(), size);
    YornAdminLanguages::updateText(&window);
    QApplication::processEvents();
    window.navLayout->activate();

    auto *sidebar = window.findChild<QFrame *>(QStringLiteral("sidebar"));
    // The sidebar takes a fixed 250 px at the left and the pages fill the rest. For example, a 900
    // px central widget leaves 650 px for the pages.
    QCOMPARE(window.pages->width(), window.centralWidget()->width() - 250);
    QCOMPARE(window.pages->x(), 250);
    // Side by side, top to bottom: each whole, none over the next, all inside the sidebar.
    QStringList faults;
    // A null QRect has bottom() equal to -1, so a first widget at top 0 or lower is never reported
    // as overlapping.
    QRect above;
    int entries = 0;
    for (int index = 0; index < window.navLayout->count(); ++index) {
        QWidget *widget = window.navLayout->itemAt(index)->widget();
        // Spacers and other items without a widget are skipped and do not update above.
        if (!widget)
            continue;
        entries += qobject_cast<QPushButton *>(widget) ? 1 : 0;
        const QRect place = widget->geometry();
        // Unnamed widgets are reported by their class name.
        const QString name = widget->objectName().isEmpty()
            ? QString::fromLatin1(widget->metaObject()->className())
            : widget->objectName();
        if (place.height() < widget->sizeHint().height())
            faults.append(QStringLiteral("%1 cut to %2 of %3 px high")
                              .arg(name)
                              .arg(place.height())
                              .arg(widget->sizeHint().height()));
        if (place.width() < widget->sizeHint().width())
            faults.append(QStringLiteral("%1 cut to %2 of %3 px wide")
                              .arg(name)
                              .arg(place.width())
                              .arg(widget->sizeHint().width()));
        // QRect::bottom is inclusive, hence <=: a widget that starts on the previous widget's
        // bottom row overlaps it by one pixel.
        if (place.top() <= above.bottom())
            faults.append(QStringLiteral("%1 over the widget above").arg(name));
        if (!sidebar->rect().contains(place))
            faults.append(QStringLiteral("%1 outside the sidebar").arg(name));
        above = place;
    }
    QCOMPARE(entries, 8);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    // What the window cannot show is reached by scrolling.
    auto *column = qobject_cast<QScrollArea *>(sidebar->parentWidget()->parentWidget());
    QVERIFY(column);
    QCOMPARE(column->width(), 250);
    QCOMPARE(column->verticalScrollBar()->maximum(),
        qMax(0, sidebar->height() - column->viewport()->height()));
}

YORN_TEST_MAIN(SidebarTest)
#include "tst_sidebar.moc"
