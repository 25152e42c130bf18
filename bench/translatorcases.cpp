#include "adminwindow.h"
#include "benchmark.h"
#include "cases.h"
#include "yornadminlanguages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>
#include <QSettings>
#include <QStringList>
#include <QVBoxLayout>

#include <memory>

namespace {

const QStringList languages
    = {QStringLiteral("it"), QStringLiteral("en"), QStringLiteral("ru"), QStringLiteral("pl")};

void storeLanguage(const QString &code)
{
    QSettings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin"))
        .setValue(QStringLiteral("ui/language"), code);
}

// Widgets of one booking-like card that the sweep visits: an exact row, a prefix row, a text
// without a row, an empty label and a button.
constexpr int sweptPerCard = 5;

// The real window showing a page of `cards` booking-like cards, built with `code` stored, laid
// out and painted once. Cards are numbered from `firstNumber`, so pages built one after another
// show texts of their own, as a user's pages do.
std::unique_ptr<AdminWindow> windowWithCards(
    int cards, const QString &code = QStringLiteral("it"), int firstNumber = 0)
{
    storeLanguage(code);
    auto window = std::make_unique<AdminWindow>();
    QVBoxLayout *column = nullptr;
    QWidget *page = window->content(QStringLiteral("Prenotazioni · Gestione richieste"), column);
    for (int index = firstNumber; index < firstNumber + cards; ++index) {
        QFrame *card = window->card(column);
        auto *section = static_cast<QVBoxLayout *>(card->layout());
        auto *titleRow = new QHBoxLayout;
        section->addLayout(titleRow);
        window->label(QStringLiteral("✈  Lisbona %1").arg(index), titleRow)
            ->setObjectName(QStringLiteral("sectionTitle"));
        window->label(QStringLiteral("CONTROLLO STATO..."), titleRow)
            ->setObjectName(QStringLiteral("statePending"));
        window->label(QStringLiteral("Utente: uid-%1").arg(index), section)
            ->setObjectName(QStringLiteral("mutedText"));
        window->button(QStringLiteral("Accetta prenotazione"), section, true);
        window->label(QString(), section)->setObjectName(QStringLiteral("mutedText"));
    }
    column->addStretch();
    window->showPage(page);
    window->show();
    QApplication::processEvents();
    window->repaint();
    return window;
}

// Lays out what the sweep changed and paints the window, as the event loop would next.
void relayoutAndPaint(AdminWindow &window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.repaint();
}

QString otherThan(const QString &code)
{
    return code == QStringLiteral("it") ? QStringLiteral("en") : QStringLiteral("it");
}

// Times `runs` sweeps that switch to `code`, each from another language the window was swept in
// first.
QList<double> switchPassTimings(AdminWindow &window, const QString &code, int runs)
{
    QList<double> milliseconds;
    QElapsedTimer timer;
    for (int run = 0; run < runs; ++run) {
        storeLanguage(otherThan(code));
        YornAdminLanguages::updateText(&window);
        relayoutAndPaint(window);
        storeLanguage(code);
        timer.start();
        YornAdminLanguages::updateText(&window);
        milliseconds.append(timer.nsecsElapsed() / 1e6);
    }
    return milliseconds;
}

// Times `runs` switches to `code` with relayout and paint, each on a page built afresh in another
// language: labels remember their measures, so a page switched back and forth would find the
// texts of its earlier languages already measured, which a user's first switch does not.
QList<double> switchTimings(int cards, const QString &code, int runs)
{
    QList<double> milliseconds;
    QElapsedTimer timer;
    static int pagesBuilt = 0;
    for (int run = 0; run < runs; ++run) {
        const std::unique_ptr<AdminWindow> window
            = windowWithCards(cards, otherThan(code), ++pagesBuilt * cards);
        storeLanguage(code);
        timer.start();
        YornAdminLanguages::updateText(window.get());
        relayoutAndPaint(*window);
        milliseconds.append(timer.nsecsElapsed() / 1e6);
    }
    return milliseconds;
}

void runSweepCases(int cards, double passGoal, double switchGoal, int runs)
{
    std::unique_ptr<AdminWindow> window = windowWithCards(cards);
    const int swept = window->findChildren<QLabel *>().size()
        + window->findChildren<QPushButton *>().size() + window->findChildren<QLineEdit *>().size();
    const QString size = QLocale::c().toString(swept);
    for (const QString &code : languages) {
        storeLanguage(code);
        YornAdminLanguages::updateText(window.get());
        Benchmark::measure(QStringLiteral("sweep %1 widgets, %2: steady pass").arg(size, code),
            runs * 4, passGoal, [&window]() { YornAdminLanguages::updateText(window.get()); });
        Benchmark::report(
            QStringLiteral("sweep %1 widgets, %2: first pass after a switch").arg(size, code),
            switchPassTimings(*window, code, runs), switchGoal);
        Benchmark::report(
            QStringLiteral("sweep %1 widgets, %2: switch, relayout and paint").arg(size, code),
            switchTimings(cards, code, runs), switchGoal);
    }
    storeLanguage(QStringLiteral("it"));
}

void runTranslateCases()
{
    storeLanguage(QStringLiteral("en"));
    const struct
    {
        const char *name;
        QString text;
    } texts[] = {
        {"exact hit", QStringLiteral("Accetta prenotazione")},
        {"prefix hit", QStringLiteral("Utente: uid-123456")},
        {"miss", QStringLiteral("✈  Lisbona, Portogallo")},
    };
    constexpr int callsPerRun = 1000;
    for (const auto &text : texts) {
        QList<double> perCall;
        QElapsedTimer timer;
        for (int run = 0; run < 10; ++run) {
            timer.start();
            for (int call = 0; call < callsPerRun; ++call)
                YornAdminLanguages::translate(text.text);
            perCall.append(timer.nsecsElapsed() / 1e6 / callsPerRun);
        }
        // Each call on its own still reads the stored language.
        Benchmark::report(
            QStringLiteral("translate, one call: %1").arg(QLatin1String(text.name)), perCall, 0.05);
    }
    storeLanguage(QStringLiteral("it"));
}

} // namespace

void runTranslatorCases()
{
    runTranslateCases();
    // Goals per pass: about 2 microseconds a widget; a switch on 10,000 widgets within 300 ms.
    runSweepCases(20, 0.2, 30.0, 10);
    runSweepCases(200, 2.0, 100.0, 10);
    runSweepCases(2000, 20.0, 300.0, 5);
}
