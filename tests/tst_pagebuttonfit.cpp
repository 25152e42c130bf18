#include "adminwindow.h"
#include "testenvironment.h"
#include "yornadminlanguages.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QVBoxLayout>

namespace {

enum class Place { Card, Column };

// The button rows of the pages as the pages lay them out: each row is one horizontal layout,
// either in a section or directly in the page's column; "*" marks the primary button.
struct ButtonRow
{
    Place place;
    QStringList buttons;
    bool messageField = false; // the chat's input line stands before the buttons
};

const QList<ButtonRow> pageRows = {
    // Sign-in
    {Place::Card, {QStringLiteral("*Accedi")}},
    {Place::Card, {QStringLiteral("Crea un account")}},
    // Registration
    {Place::Card, {QStringLiteral("Controlla disponibilità server")}},
    {Place::Column,
        {QStringLiteral("*Crea account e invia verifica email"),
            QStringLiteral("Torna all'accesso")}},
    {Place::Card,
        {QStringLiteral("Controlla verifica email"), QStringLiteral("Richiedi codice server")}},
    {Place::Card, {QStringLiteral("*Verifica codice server")}},
    // Profile
    {Place::Card, {QStringLiteral("*Salva modifiche")}},
    {Place::Card, {QStringLiteral("Invia verifica email"), QStringLiteral("Controlla stato")}},
    // Dashboard
    {Place::Column, {QStringLiteral("*+ Aggiungi viaggio"), QStringLiteral("Apri Global Chat")}},
    // Trips
    {Place::Card, {QStringLiteral("Apri chat"), QStringLiteral("Elimina viaggio")}},
    // New trip
    {Place::Card, {QStringLiteral("Scegli immagine dal PC")}},
    {Place::Column, {QStringLiteral("*Salva nuovo viaggio"), QStringLiteral("Annulla")}},
    // Bookings
    {Place::Column, {QStringLiteral("Aggiorna prenotazioni")}},
    {Place::Card, {QStringLiteral("*Accetta prenotazione")}},
    {Place::Card, {QStringLiteral("*✓ Prenotazione accettata")}},
    // Users
    {Place::Column, {QStringLiteral("*Aggiorna utenti")}},
    // Trip chats
    {Place::Card, {QStringLiteral("*Apri conversazione")}},
    {Place::Column, {QStringLiteral("Torna alle conversazioni")}},
    {Place::Column, {QStringLiteral("*Invia messaggio")}, true},
};

void storeLanguage(const QString &code)
{
    QSettings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin"))
        .setValue(QStringLiteral("ui/language"), code);
}

// One page holding every row, tall enough to scroll like the longer pages do.
QWidget *pageWithEveryRow(AdminWindow &window)
{
    QVBoxLayout *column = nullptr;
    QWidget *page = window.content(QStringLiteral("Crea il tuo spazio YORN"), column);
    for (const ButtonRow &row : pageRows) {
        auto *layout = new QHBoxLayout;
        if (row.place == Place::Card)
            static_cast<QVBoxLayout *>(window.card(column)->layout())->addLayout(layout);
        else
            column->addLayout(layout);
        if (row.messageField) {
            auto *field = new QLineEdit;
            field->setPlaceholderText(QStringLiteral("Scrivi un messaggio ai partecipanti..."));
            field->setMinimumHeight(48);
            layout->addWidget(field, 1);
        }
        for (const QString &button : row.buttons) {
            const bool primary = button.startsWith(QLatin1Char('*'));
            window.button(primary ? button.mid(1) : button, layout, primary);
        }
    }
    column->addStretch();
    return page;
}

} // namespace

class PageButtonFitTest : public QObject
{
    Q_OBJECT

private slots:
    void buttonsFitThePageAtTheDefaultSize_data();
    void buttonsFitThePageAtTheDefaultSize();
};

void PageButtonFitTest::buttonsFitThePageAtTheDefaultSize_data()
{
    QTest::addColumn<QString>("code");
    for (const char *code : {"it", "en", "ru", "pl"})
        QTest::newRow(code) << QString::fromLatin1(code);
}

void PageButtonFitTest::buttonsFitThePageAtTheDefaultSize()
{
    QFETCH(QString, code);
    storeLanguage(code);

    AdminWindow window;
    QWidget *page = pageWithEveryRow(window);
    window.showPage(page);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    QCOMPARE(window.size(), QSize(1320, 860));

    // The style sheet's horizontal padding and border of a button, and the gap that the style
    // leaves between its icon and its text.
    constexpr int padding = 2 * 16;
    constexpr int border = 2 * 1;
    constexpr int iconGap = 4;
    QStringList cutOff;
    const auto buttons = page->findChildren<QPushButton *>();
    for (const QPushButton *button : buttons) {
        const int needed = button->fontMetrics().horizontalAdvance(button->text())
            + button->iconSize().width() + iconGap + padding + border;
        if (needed > button->width())
            cutOff.append(QStringLiteral("\"%1\" needs %2 px of %3")
                              .arg(button->text())
                              .arg(needed)
                              .arg(button->width()));
    }
    QVERIFY2(cutOff.isEmpty(), qPrintable(cutOff.join(QStringLiteral("; "))));
    // A row wider than the page would widen it instead: the page must not scroll sideways.
    auto *scrollArea = qobject_cast<QScrollArea *>(page);
    QVERIFY(scrollArea);
    QCOMPARE(scrollArea->horizontalScrollBar()->maximum(), 0);
    QVERIFY(scrollArea->verticalScrollBar()->maximum() > 0);
    storeLanguage(QStringLiteral("it"));
}

YORN_TEST_MAIN(PageButtonFitTest)
#include "tst_pagebuttonfit.moc"
