#include "adminworkspace.h"
#include "coverpictures.h"
#include "serverdata.h"
#include "testenvironment.h"
#include "testroutes.h"
#include "tripscreen.h"

#include <QApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpontaneKeyEvent>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWheelEvent>

namespace {

// Status after the sign-in; cases that must leave the status alone compare against it.
const QString admitted = QStringLiteral("Accesso al server viaggi-parma riuscito.");
// Status after a trip and its image are both saved; the save then returns to the trips page.
const QString saved = QStringLiteral("Viaggio e immagine salvati correttamente.");
const QString uploadPath = QStringLiteral("/v0/b/yorn-test.appspot.com/o");
// The picker's size limit: 10 × 1024 × 1024 bytes. The picker rows try exactly this size and one
// byte more.
const qint64 largestPicture = 10485760;

// The new-trip page's inputs, in the order the page shows them.
struct Form
{
    QLineEdit *destination = nullptr;
    QDateEdit *departure = nullptr;
    QDateEdit *comeback = nullptr;
    QDoubleSpinBox *price = nullptr;
    QLineEdit *path = nullptr;
    QLabel *preview = nullptr;
    QPushButton *pick = nullptr;
    QPushButton *save = nullptr;
    QPushButton *cancel = nullptr;
    QLabel *result = nullptr;
};

// Looks the widgets up on the current page each time, so it must run after openForm has shown the
// form.
Form form(AdminWindow &window)
{
    QWidget *page = window.pages->currentWidget();
    Form found;
    const auto lines = page->findChildren<QLineEdit *>();
    for (QLineEdit *line : lines) {
        // The destination is known by its placeholder. The path field is the read-only line edit
        // that does not belong to a date or price box, since those also own line edits.
        if (line->placeholderText() == QStringLiteral("Es. Roma, Italia"))
            found.destination = line;
        else if (line->isReadOnly() && !qobject_cast<QDateEdit *>(line->parentWidget())
            && !qobject_cast<QDoubleSpinBox *>(line->parentWidget()))
            found.path = line;
    }
    const auto dates = page->findChildren<QDateEdit *>();
    // The first date edit is the departure and the second is the return; value() gives nullptr if
    // one is missing.
    found.departure = dates.value(0);
    found.comeback = dates.value(1);
    found.price = page->findChild<QDoubleSpinBox *>();
    found.preview = page->findChild<QLabel *>(QStringLiteral("tripPhoto"));
    found.pick = Screen::pageButton(window, QStringLiteral("Scegli immagine dal PC"));
    found.save = Screen::pageButton(window, QStringLiteral("Salva nuovo viaggio"));
    found.cancel = Screen::pageButton(window, QStringLiteral("Annulla"));
    // The result line is the last formHint label on the page; with none, value(-1) gives nullptr.
    const auto labels = page->findChildren<QLabel *>(QStringLiteral("formHint"));
    found.result = labels.value(labels.size() - 1);
    return found;
}

QJsonObject storedTrips(AdminWorkspace &workspace)
{
    return workspace.standInServer().state().value({QStringLiteral("publicTrips")}).toObject();
}

} // namespace

class NewTripTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void buildsTheForm();
    void returnDateFollowsTheDeparture_data();
    void returnDateFollowsTheDeparture();
    void wheelStepsOnlyAFocusedField_data();
    void wheelStepsOnlyAFocusedField();
    void formsTheTripIdFromTheDestination_data();
    void formsTheTripIdFromTheDestination();
    void refusesAnIncompleteForm_data();
    void refusesAnIncompleteForm();
    void savesThePriceReadWhenTheUploadEnds_data();
    void savesThePriceReadWhenTheUploadEnds();
    void showsEachStateOfTheSave_data();
    void showsEachStateOfTheSave();
    void cancelDuringTheUploadWritesNothing();
    void pickerKeepsOnlyUsablePictures_data();
    void pickerKeepsOnlyUsablePictures();
    void previewShowsWhatThePictureShows_data();
    void previewShowsWhatThePictureShows();
    void pickAfterThePageWentKeepsOnlyTheStatus_data();
    void pickAfterThePageWentKeepsOnlyTheStatus();
    void createsShowsAndDeletesATrip();

private:
    bool openForm(AdminWindow &window);
    // The destination as typed and the cover as the picker leaves it in the path field.
    void fill(const Form &page, const QString &destination);
    QString picture(const QString &name, const QByteArray &bytes);
    // Answers every write of a trip saved within the next seconds with the status and body;
    // status 0 holds the writes.
    void answerTripWrites(const QString &idStart, int status, const QByteArray &body);

    // Started once in initTestCase; init empties its trips and request log before each case.
    AdminWorkspace workspace;
    // Holds the pictures folder and every picture the cases write, and is removed with the test.
    QTemporaryDir folder;
    // Path of a valid 400 by 300 PNG in the pictures folder, which fill puts in the path field.
    QString cover;
};

void NewTripTest::initTestCase()
{
    // Tests choose files in the framework's own dialog, with no person at a native one.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    // Clears the admin app's stored settings, so earlier runs cannot affect the form.
    QSettings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin")).clear();
    QVERIFY(folder.isValid());
    // The picker starts in the user's pictures folder: one of the test's own.
    QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("Immagini")));
    // Writes an XDG user-dirs file under XDG_CONFIG_HOME so that PicturesLocation resolves to
    // folder/Immagini; the comparison below confirms it.
    QFile userDirs(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"));
    QVERIFY(userDirs.open(QIODevice::WriteOnly));
    userDirs.write(
        "XDG_PICTURES_DIR=\"" + folder.filePath(QStringLiteral("Immagini")).toUtf8() + "\"\n");
    userDirs.close();
    QCOMPARE(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        folder.filePath(QStringLiteral("Immagini")));
    cover
        = picture(QStringLiteral("copertina.png"), CoverPictures::encoded(QSize(400, 300), "png"));
    // Started last, after the cover exists.
    QVERIFY(workspace.start());
}

void NewTripTest::init()
{
    // Storing null empties the trips node.
    workspace.store(ServerData::publicTripsPath(), QJsonValue());
    // Emptied so that requestsTo and the emptiness checks see only this case's requests.
    workspace.standInServer().received.clear();
}

void NewTripTest::cleanup()
{
    // Ends any waiting that TripScreen still has set up from the case.
    TripScreen::stopWaiting();
    workspace.standInServer().testRoutes()->clearReplies();
}

bool NewTripTest::openForm(AdminWindow &window)
{
    window.show();
    // Returns false instead of failing, so the caller's QVERIFY reports the failure in its own
    // case.
    if (!QTest::qWaitForWindowExposed(&window) || !Screen::signInAsAdministrator(window))
        return false;
    QPushButton *entry = Screen::sidebarButton(window, QStringLiteral("Aggiungi viaggio"));
    if (!entry)
        return false;
    entry->click();
    // True only when the new-trip page's heading is showing.
    return Screen::heading(window) == QStringLiteral("Crea un nuovo viaggio");
}

void NewTripTest::fill(const Form &page, const QString &destination)
{
    page.destination->setText(destination); // keyClicks types ASCII only
    // Set directly, without opening the dialog; the field is read-only only to typing.
    page.path->setText(cover);
}

QString NewTripTest::picture(const QString &name, const QByteArray &bytes)
{
    // Writes the bytes into the test folder under the given name and returns the path used for
    // picking.
    return CoverPictures::write(folder, name, bytes);
}

void NewTripTest::answerTripWrites(const QString &idStart, int status, const QByteArray &body)
{
    // The id ends with the save's millisecond time, which is not known in advance, so a route is
    // set for every millisecond in the next 5000, one per possible id.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (qint64 time = now; time < now + 5000; ++time) {
        // For example, an idStart of "lisbona_" plus the two dates and '_' becomes, for each time
        // t, "/" + tripPath(idStart + t) + ".json".
        const QString path = QLatin1Char('/')
            + ServerData::tripPath(idStart + QString::number(time)) + QStringLiteral(".json");
        if (status == 0)
            workspace.standInServer().testRoutes()->holdReplies(path);
        else
            workspace.standInServer().testRoutes()->setReply(path, status, body);
    }
}

void NewTripTest::buildsTheForm()
{
    AdminWindow window;
    QVERIFY(openForm(window));
    const Form page = form(window);
    // Defaults are measured from today's date.
    const QDate today = QDate::currentDate();

    QVERIFY(Screen::pageLabel(window, QStringLiteral("NUOVO VIAGGIO  •  YORN ADMIN")));
    QCOMPARE(Screen::pageLabel(window, QStringLiteral("Organizza"))->text(),
        QStringLiteral("Organizza una nuova esperienza per il server VIAGGI-PARMA"));
    QCOMPARE(Screen::pageLabel(window, QStringLiteral("01  "))->objectName(),
        QStringLiteral("sectionTitle"));
    QCOMPARE(Screen::pageLabel(window, QStringLiteral("02  "))->objectName(),
        QStringLiteral("sectionTitle"));
    QVERIFY(page.destination);
    // 32767 is QLineEdit's default, so no length limit is set on the destination.
    QCOMPARE(page.destination->maxLength(), 32767);
    for (QDateEdit *date : {page.departure, page.comeback}) {
        QVERIFY(date->calendarPopup());
        QCOMPARE(date->displayFormat(), QStringLiteral("dd-MM-yyyy"));
        // Neither date can be set before today.
        QCOMPARE(date->minimumDate(), today);
    }
    QCOMPARE(page.departure->date(), today);
    // The return starts one week after the departure.
    QCOMPARE(page.comeback->date(), today.addDays(7));
    QCOMPARE(page.price->minimum(), 0.0);
    QCOMPARE(page.price->maximum(), 1000000.0);
    QCOMPARE(page.price->decimals(), 2);
    // One step changes the price by 10, and the price starts at 199.
    QCOMPARE(page.price->singleStep(), 10.0);
    QCOMPARE(page.price->suffix(), QStringLiteral(" €"));
    QCOMPARE(page.price->value(), 199.0);
    QVERIFY(page.path->isReadOnly());
    QCOMPARE(page.path->placeholderText(), QStringLiteral("Nessuna immagine selezionata"));
    QCOMPARE(
        page.preview->text(), QStringLiteral("Seleziona un'immagine JPG, PNG o WebP dal computer"));
    QCOMPARE(page.preview->minimumHeight(), 190);
    QCOMPARE(page.save->objectName(), QStringLiteral("primary"));
    // Only the save button carries the "primary" style name.
    QVERIFY(page.cancel->objectName().isEmpty());
    QCOMPARE(page.result->text(), QStringLiteral("Compila i campi e salva il viaggio."));

    // Cancel leaves the form for the trips management page.
    page.cancel->click();
    QCOMPARE(Screen::heading(window), QStringLiteral("Gestisci viaggi"));
}

// All values are days from today: the departures set in order, and the expected departure, return
// and earliest allowed return.
void NewTripTest::returnDateFollowsTheDeparture_data()
{
    QTest::addColumn<QList<int>>("departures"); // days from today, set one after the other
    QTest::addColumn<int>("departure");
    QTest::addColumn<int>("comeback");
    QTest::addColumn<int>("comebackEarliest");

    // A departure after the return moves the return to it: day 10 for both.
    QTest::newRow("past the return") << QList<int> {10} << 10 << 10 << 10;
    // An earlier departure leaves the return at day 7 but lowers its earliest date to day 3.
    QTest::newRow("before the return") << QList<int> {3} << 3 << 7 << 3;
    // The return follows the departure to day 12, then stays there when the departure moves back
    // to day 2; only its earliest date follows.
    QTest::newRow("later, then earlier") << QList<int> {12, 2} << 2 << 12 << 2;
    QTest::newRow("on the return day") << QList<int> {7} << 7 << 7 << 7;
    // Day -1 is below the departure's minimum, so the departure stays today.
    QTest::newRow("yesterday is not offered") << QList<int> {-1} << 0 << 7 << 0;
}

void NewTripTest::returnDateFollowsTheDeparture()
{
    QFETCH(QList<int>, departures);
    QFETCH(int, departure);
    QFETCH(int, comeback);
    QFETCH(int, comebackEarliest);
    AdminWindow window;
    QVERIFY(openForm(window));
    const Form page = form(window);
    const QDate today = QDate::currentDate();
    for (int days : departures)
        page.departure->setDate(today.addDays(days));
    QCOMPARE(page.departure->date(), today.addDays(departure));
    QCOMPARE(page.comeback->date(), today.addDays(comeback));
    QCOMPARE(page.comeback->minimumDate(), today.addDays(comebackEarliest));
    // One day before the earliest return is refused, and the return is held at its minimum.
    page.comeback->setDate(today.addDays(comebackEarliest - 1));
    QCOMPARE(page.comeback->date(), today.addDays(comebackEarliest));
}

// Rows for the price, departure and return fields, once unfocused and once focused.
void NewTripTest::wheelStepsOnlyAFocusedField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QVariant>("steppedUp"); // the field's value after one step up

    const QDate today = QDate::currentDate();
    for (const bool focused : {false, true}) {
        const char *state = focused ? "focused" : "not focused";
        // One step up: 199 + 10 = 209 for the price, today + 1 for the departure, and 7 + 1 = 8
        // days for the return.
        QTest::addRow("price, %s", state) << "price" << focused << QVariant(209.0);
        QTest::addRow("departure, %s", state)
            << "departure" << focused << QVariant(today.addDays(1));
        QTest::addRow("return, %s", state) << "return" << focused << QVariant(today.addDays(8));
    }
}

void NewTripTest::wheelStepsOnlyAFocusedField()
{
    QFETCH(QString, field);
    QFETCH(bool, focused);
    QFETCH(QVariant, steppedUp);
    AdminWindow window;
    // The smallest window: the form is taller than the page area, which scrolls.
    window.resize(window.minimumSize());
    QVERIFY(openForm(window));
    // The window must be active for setFocus to give the field real focus.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const Form page = form(window);
    QAbstractSpinBox *input = page.price;
    if (field != QStringLiteral("price"))
        input = field == QStringLiteral("departure") ? page.departure : page.comeback;
    const auto value = [input]() {
        if (auto *date = qobject_cast<QDateEdit *>(input))
            return QVariant(date->date());
        return QVariant(static_cast<QDoubleSpinBox *>(input)->value());
    };
    // The new-trip page is a scroll area; its scroll bar shows whether the wheel scrolled the
    // page.
    QScrollBar *scrolling
        = qobject_cast<QScrollArea *>(window.pages->currentWidget())->verticalScrollBar();
    // Waits for the layout to make the form taller than the page area.
    QTRY_VERIFY(scrolling->maximum() > 0);
    // Half-way down, so the page can move up.
    scrolling->setValue(scrolling->maximum() / 2);
    const int scrolled = scrolling->value();
    // Unfocused rows leave focus elsewhere, and the comparison below confirms the field's state.
    if (focused)
        input->setFocus();
    QTRY_COMPARE(input->hasFocus(), focused);
    const QVariant before = value();

    // One notch up, over the field's text, where the pointer is.
    QWidget *underPointer = input->findChild<QLineEdit *>();
    // The centre of the field's inner line edit, in its own coordinates.
    const QPointF position = QRectF(underPointer->rect()).center();
    // angleDelta (0, 120) is one notch upward; pixelDelta stays empty, as from a wheel mouse.
    QWheelEvent notch(position, underPointer->mapToGlobal(position), QPoint(), QPoint(0, 120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // As from the mouse, which the framework hands on to the parents that want it (as QTest
    // delivers its own mouse events).
    QSpontaneKeyEvent::setSpontaneous(&notch);
    // Sent straight to the line edit, as the window system would send it, without QTest.
    QApplication::instance()->notify(underPointer, &notch);

    // A focused field takes the step and the page does not move; an unfocused field keeps its
    // value and the page scrolls up.
    QCOMPARE(value(), focused ? steppedUp : before);
    if (focused)
        QCOMPARE(scrolling->value(), scrolled);
    else
        QVERIFY2(scrolling->value() < scrolled,
            qPrintable(QStringLiteral("%1 -> %2").arg(scrolled).arg(scrolling->value())));
}

// Each row pairs a destination with the start its trip id must have, before the date and time
// parts.
void NewTripTest::formsTheTripIdFromTheDestination_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("idStart");

    // Trimmed, in lower case, with punctuation and blanks folded into one '_'.
    QTest::newRow("Roma, Italia") << QStringLiteral("Roma, Italia") << "roma_italia";
    QTest::newRow("blanks around") << QStringLiteral("  Lisbona  ") << "lisbona";
    QTest::newRow("Città del Messico")
        << QStringLiteral("Città del Messico") << "citta_del_messico";
    // Rows from here pin how non-ASCII letters end up: some lose an accent, while others leave a
    // '_', as in "peru_" and "sa_o_paulo".
    QTest::newRow("Perù") << QStringLiteral("Perù") << "peru_";
    QTest::newRow("São Paulo") << QStringLiteral("São Paulo") << "sa_o_paulo";
    // Text with no Latin letters becomes a single '_'.
    QTest::newRow("Tokyo in Japanese") << QStringLiteral("東京") << "_";
    QTest::newRow("trade mark sign") << QStringLiteral("Roma™") << "roma_";
    // Full-width letters fold to plain ASCII "oslo".
    QTest::newRow("full-width letters") << QStringLiteral("ＯＳＬＯ") << "oslo";
    QTest::newRow("two letters") << QStringLiteral("Bo") << "bo";
    // The id start is cut at 45 characters, ending in "vi".
    QTest::newRow("cut at 45") << QStringLiteral(
        "Tour delle capitali europee: Parigi, Berlino, Vienna e Praga")
                               << "tour_delle_capitali_europee_parigi_berlino_vi";
}

void NewTripTest::formsTheTripIdFromTheDestination()
{
    QFETCH(QString, destination);
    QFETCH(QString, idStart);
    AdminWindow window;
    QVERIFY(openForm(window));
    const Form page = form(window);
    fill(page, destination);

    // Clock readings around the click: the time in the id must fall between them, so it is read
    // while the click is handled.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    page.save->click();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    QTRY_COMPARE(window.statusLabel->text(), saved);
    QCOMPARE(Screen::heading(window), QStringLiteral("Gestisci viaggi"));

    const QJsonObject trips = storedTrips(workspace);
    QCOMPARE(trips.size(), 1);
    const QString id = trips.keys().constFirst();
    const QDate today = QDate::currentDate();
    // Expected shape: id start, departure and return as yyyyMMdd, then a 13-digit millisecond time
    // with no leading zero. The id start is escaped because it is matched as literal text.
    const QRegularExpression form(QRegularExpression::escape(idStart) + QLatin1Char('_')
        + today.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('_')
        + today.addDays(7).toString(QStringLiteral("yyyyMMdd"))
        + QStringLiteral("_([1-9][0-9]{12})$"));
    const QRegularExpressionMatch match = form.match(id);
    // The pattern has no start anchor, so the match must also begin at position 0.
    QVERIFY2(match.hasMatch() && match.capturedStart() == 0, qPrintable(id));
    const qint64 time = match.captured(1).toLongLong();
    QVERIFY(time >= before && time <= after);

    QJsonObject trip = trips.value(id).toObject();
    // Taken out because it holds a token; only its prefix is checked, with the folder slash
    // encoded as %2F.
    const QString imageUrl = trip.take(QStringLiteral("imageUrl")).toString();
    QVERIFY2(imageUrl.startsWith(
                 TestEnvironment::baseUrl() + uploadPath + QStringLiteral("/tripImages%2Fyorn_")),
        qPrintable(imageUrl));
    // What remains must be exactly these fields, with the destination trimmed and the dates as
    // dd-MM-yyyy.
    QCOMPARE(trip,
        (QJsonObject {{QStringLiteral("id"), id},
            {QStringLiteral("destination"), destination.trimmed()},
            {QStringLiteral("startDate"), today.toString(QStringLiteral("dd-MM-yyyy"))},
            {QStringLiteral("endDate"), today.addDays(7).toString(QStringLiteral("dd-MM-yyyy"))},
            {QStringLiteral("pricePP"), 199},
            {QStringLiteral("serverName"), AdminWorkspace::server}}));
}

// Columns: the destination, whether the path holds the cover, return days after today, and the
// expected result text.
void NewTripTest::refusesAnIncompleteForm_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("withPicture");
    QTest::addColumn<int>("comebackDays"); // after today; the departure stays today
    QTest::addColumn<QString>("result");

    const QString invalid = QStringLiteral("Inserisci una destinazione valida.");
    QTest::newRow("no destination") << QString() << true << 7 << invalid;
    // After trimming, one letter is too short, while two letters ("Bo") pass.
    QTest::newRow("one letter between blanks") << QStringLiteral("  a  ") << true << 7 << invalid;
    // A return the day before the departure.
    QTest::newRow("return before departure") << QStringLiteral(
        "Bo") << true << -1 << QStringLiteral("La data di ritorno non può precedere la partenza.");
    QTest::newRow("no picture") << QStringLiteral("Bo") << false << 7
                                << QStringLiteral("Seleziona un'immagine dal PC.");
    // A path of blanks counts as no picture, even with a valid same-day return.
    QTest::newRow("picture path of blanks")
        << QStringLiteral("Bo") << false << 0 << QStringLiteral("Seleziona un'immagine dal PC.");
}

void NewTripTest::refusesAnIncompleteForm()
{
    QFETCH(QString, destination);
    QFETCH(bool, withPicture);
    QFETCH(int, comebackDays);
    QFETCH(QString, result);
    AdminWindow window;
    QVERIFY(openForm(window));
    const Form page = form(window);
    page.destination->setText(destination); // typed text beyond ASCII
    // Blanks stand for a path that holds only blanks.
    page.path->setText(withPicture ? cover : QStringLiteral("   "));
    // The form never offers such a return date: lift its limit as stored state could.
    page.comeback->setMinimumDate(QDate::currentDate().addDays(-10));
    // Set after lowering the minimum, so a return of -1 days is kept.
    page.comeback->setDate(QDate::currentDate().addDays(comebackDays));
    // Cleared after filling, so only requests caused by the save would show.
    workspace.standInServer().received.clear();

    page.save->click();
    QCOMPARE(page.result->text(), result);
    // A refused form leaves save enabled for another attempt.
    QVERIFY(page.save->isEnabled());
    // Gives any stray request time to arrive before checking that none came.
    QTest::qWait(200);
    QVERIFY(workspace.standInServer().received.isEmpty());
    QCOMPARE(window.statusLabel->text(), admitted);
}

void NewTripTest::savesThePriceReadWhenTheUploadEnds_data()
{
    // Columns: the price typed before saving, the price set while the upload runs, and the pricePP
    // that ends up stored.
    QTest::addColumn<double>("typed"); // negative: left as it is
    QTest::addColumn<double>("duringUpload"); // negative: left as it is
    QTest::addColumn<double>("stored");

    // The untouched default of 199 is what gets saved.
    QTest::newRow("untouched") << -1.0 << -1.0 << 199.0;
    QTest::newRow("zero") << 0.0 << -1.0 << 0.0;
    QTest::newRow("cents") << 1234.56 << -1.0 << 1234.56;
    // The largest price the field allows is saved as it is.
    QTest::newRow("the most") << 1000000.0 << -1.0 << 1000000.0;
    // The price is read when the upload ends, so 450.5, set during the upload, wins over the 300
    // typed before.
    QTest::newRow("changed during the upload") << 300.0 << 450.5 << 450.5;
}

void NewTripTest::savesThePriceReadWhenTheUploadEnds()
{
    QFETCH(double, typed);
    QFETCH(double, duringUpload);
    QFETCH(double, stored);
    AdminWindow window;
    QVERIFY(openForm(window));
    const Form page = form(window);
    fill(page, QStringLiteral("Lisbona"));
    if (typed >= 0)
        page.price->setValue(typed);

    page.save->click();
    // The stand-in answers from this thread: the upload is still running.
    if (duringUpload >= 0)
        page.price->setValue(duringUpload);
    QTRY_COMPARE(window.statusLabel->text(), saved);
    const QJsonObject trips = storedTrips(workspace);
    QCOMPARE(trips.size(), 1);
    // Read as a double, so whole prices such as 199 compare equal too.
    QCOMPARE(trips.begin()->toObject().value(QStringLiteral("pricePP")).toDouble(), stored);
}

// Columns: the forced upload reply, the forced trip write status, the expected result text and
// status line, and whether save ends up enabled.
void NewTripTest::showsEachStateOfTheSave_data()
{
    QTest::addColumn<int>("uploadStatus"); // 0: the stand-in's own answer
    QTest::addColumn<QByteArray>("uploadBody");
    QTest::addColumn<int>("writeStatus"); // 0: held
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("saveEnabled");

    // A refused upload reports the error message and leaves the status line at the sign-in text.
    QTest::newRow("upload refused")
        << 403 << QByteArray(R"({"error":{"code":403,"message":"Permission denied."}})") << 0
        << QStringLiteral("Upload Firebase Storage fallito: Permission denied.") << admitted
        << true;
    // An upload reply with no download token stops the save before any write.
    QTest::newRow("uploaded without token")
        << 200 << QByteArray(R"({"name":"x"})") << 0
        << QStringLiteral("Upload completato, ma Firebase Storage non ha restituito un download "
                          "token.")
        << admitted << true;
    // The upload succeeds, but the write is held, so the page stays in its writing state with save
    // disabled.
    QTest::newRow("writing") << 0 << QByteArray() << 0
                             << QStringLiteral("Immagine caricata. Salvataggio viaggio...")
                             << admitted << false;
    // A write refused with 401 is reported both on the page and in the status line.
    QTest::newRow("write refused")
        << 0 << QByteArray() << 401 << QStringLiteral("Salvataggio fallito: Permission denied")
        << QStringLiteral("Viaggio: Permission denied") << true;
}

void NewTripTest::showsEachStateOfTheSave()
{
    QFETCH(int, uploadStatus);
    QFETCH(QByteArray, uploadBody);
    QFETCH(int, writeStatus);
    QFETCH(QString, result);
    QFETCH(QString, status);
    QFETCH(bool, saveEnabled);
    AdminWindow window;
    QVERIFY(openForm(window));
    const Form page = form(window);
    fill(page, QStringLiteral("Lisbona"));
    if (uploadStatus)
        workspace.standInServer().testRoutes()->setReply(uploadPath, uploadStatus, uploadBody);
    const QDate today = QDate::currentDate();
    // Same id start as the save will form: "lisbona_", the two dates as yyyyMMdd, then '_'.
    answerTripWrites(QStringLiteral("lisbona_") + today.toString(QStringLiteral("yyyyMMdd"))
            + QLatin1Char('_') + today.addDays(7).toString(QStringLiteral("yyyyMMdd"))
            + QLatin1Char('_'),
        writeStatus, R"({"error":"Permission denied"})");

    page.save->click();
    // Save is disabled and the upload text shown before control comes back from the click.
    QVERIFY(!page.save->isEnabled());
    QCOMPARE(page.result->text(), QStringLiteral("Caricamento immagine su Firebase Storage..."));
    QTRY_COMPARE(page.result->text(), result);
    QCOMPARE(page.save->isEnabled(), saveEnabled);
    QCOMPARE(window.statusLabel->text(), status);
    // In every row the form stays open and no trip is stored.
    QCOMPARE(Screen::heading(window), QStringLiteral("Crea un nuovo viaggio"));
    QVERIFY(storedTrips(workspace).isEmpty());
    // A write on its way when the window goes still reaches the stand-in, maybe only during the
    // next case: let it meet its hold here, or a later case would see it stored.
    if (!saveEnabled)
        QTRY_VERIFY(
            !workspace
                 .requestsTo(QLatin1Char('/') + ServerData::publicTripsPath() + QLatin1Char('/'))
                 .isEmpty());
}

void NewTripTest::cancelDuringTheUploadWritesNothing()
{
    AdminWindow window;
    QVERIFY(openForm(window));
    const Form page = form(window);
    fill(page, QStringLiteral("Lisbona"));

    page.save->click();
    // The stand-in answers from this thread: the upload is still running.
    page.cancel->click();
    // Cancel leaves the form at once, even with an upload running.
    QCOMPARE(Screen::heading(window), QStringLiteral("Gestisci viaggi"));
    QTRY_VERIFY(!workspace.standInServer()
                     .state()
                     .record(QStringLiteral("storage"))
                     .value(QStringLiteral("yorn-test.appspot.com"))
                     .toObject()
                     .isEmpty());
    // Extra time for a write that must not follow.
    QTest::qWait(300);
    QVERIFY(storedTrips(workspace).isEmpty());
    QCOMPARE(window.statusLabel->text(), admitted);
    QCOMPARE(Screen::heading(window), QStringLiteral("Gestisci viaggi"));
}

// Columns: the file to pick and its bytes, the refusal status (empty when taken), and the preview
// size the picture should get.
void NewTripTest::pickerKeepsOnlyUsablePictures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes"); // empty: the dialog is cancelled
    QTest::addColumn<QString>("status"); // empty: the choice is taken
    QTest::addColumn<QSize>("preview");

    const QString unreadable = QStringLiteral("Impossibile leggere l'immagine selezionata.");
    // Previews are fitted to 680 by 190 with the aspect kept: 1360 by 190 halves to 680 by 95.
    QTest::newRow("wide PNG") << "larga.png" << CoverPictures::encoded(QSize(1360, 190), "png")
                              << QString() << QSize(680, 95);
    // 300 by 600 is limited by the height: 95 by 190.
    QTest::newRow("tall JPEG") << "alta.jpg" << CoverPictures::encoded(QSize(300, 600), "jpeg")
                               << QString() << QSize(95, 190);
    // A small picture is scaled up: 68 by 19 grows tenfold to 680 by 190.
    QTest::newRow("small WebP") << "piccola.webp" << CoverPictures::encoded(QSize(68, 19), "webp")
                                << QString() << QSize(680, 190);
    QTest::newRow("BMP") << "quadro.bmp" << CoverPictures::encoded(QSize(200, 200), "bmp")
                         << QString() << QSize(190, 190);
    // Exactly at the limit is accepted; 400 by 300 fits as 253 by 190.
    QTest::newRow("exactly 10 MB")
        << "dieci.png"
        << CoverPictures::padded(CoverPictures::encoded(QSize(400, 300), "png"), largestPicture)
        << QString() << QSize(253, 190);
    // One byte over the limit is refused with the size message, whatever the file holds.
    QTest::newRow("one byte over 10 MB")
        << "troppo.png"
        << CoverPictures::padded(CoverPictures::encoded(QSize(400, 300), "png"), largestPicture + 1)
        << QStringLiteral("L'immagine supera il limite di 10 MB.") << QSize();
    QTest::newRow("text named .jpg")
        << "testo.jpg" << QByteArray("Non sono una foto.\n") << unreadable << QSize();
    // A PNG header declaring 60000 by 60000 is refused as unreadable.
    QTest::newRow("declares 60000 by 60000")
        << "enorme.png" << CoverPictures::declaredPng(60000, 60000) << unreadable << QSize();
    // An empty name means the dialog is cancelled, and no status is expected.
    QTest::newRow("cancelled") << QString() << QByteArray() << QString() << QSize();
}

void NewTripTest::pickerKeepsOnlyUsablePictures()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, status);
    QFETCH(QSize, preview);
    AdminWindow window;
    QVERIFY(openForm(window));
    const Form page = form(window);
    QStringList dialog;
    // The first pick of the cover sets a known starting state and records how the dialog was
    // opened.
    TripScreen::chooseInNextFileDialog(cover, &dialog);
    page.pick->click();
    QCOMPARE(page.path->text(), cover);
    QCOMPARE(page.preview->pixmap().size(), QSize(253, 190));
    // The dialog's title, its start in the user's pictures folder, and its filter for the five
    // formats.
    QCOMPARE(dialog,
        QStringList({QStringLiteral("Seleziona immagine viaggio"),
            QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
            QStringLiteral("Immagini (*.jpg *.jpeg *.png *.webp *.bmp)")}));

    // A cancelled row passes an empty path, which ends the dialog with no file.
    const QString path = name.isEmpty() ? QString() : picture(name, bytes);
    TripScreen::chooseInNextFileDialog(path);
    page.pick->click();
    // A refused or cancelled pick keeps the earlier cover in both the path and the preview.
    const bool taken = !path.isEmpty() && status.isEmpty();
    QCOMPARE(page.path->text(), taken ? path : cover);
    QCOMPARE(page.preview->pixmap().size(), taken ? preview : QSize(253, 190));
    // Only refusals change the status line.
    QCOMPARE(window.statusLabel->text(), status.isEmpty() ? admitted : status);
}

void NewTripTest::previewShowsWhatThePictureShows_data()
{
    // The rows, each a picture and the marks its preview must show, come from CoverPictures.
    CoverPictures::addShownPictureRows();
}

void NewTripTest::previewShowsWhatThePictureShows()
{
    QFETCH(QByteArray, picture);
    QFETCH(CoverPictures::Marks, marks);
    AdminWindow window;
    QVERIFY(openForm(window));
    const Form page = form(window);

    // this->picture names the method, which the fetched picture variable hides.
    TripScreen::chooseInNextFileDialog(this->picture(QStringLiteral("mostrata"), picture));
    page.pick->click();
    // 96 by 64, upright, fits 680 by 190 as 285 by 190.
    const QString missed
        = CoverPictures::missedMarks(page.preview->pixmap().toImage(), QSize(285, 190), marks);
    QVERIFY2(missed.isEmpty(), qPrintable(missed));
}

// Columns: the bytes picked after the page is gone, and the status line that should follow.
void NewTripTest::pickAfterThePageWentKeepsOnlyTheStatus_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("status");

    QTest::newRow("a picture") << CoverPictures::encoded(QSize(80, 60), "png") << saved;
    // An unreadable file still reports in the status line, even with no page left.
    QTest::newRow("no picture") << QByteArray("testo")
                                << QStringLiteral("Impossibile leggere l'immagine selezionata.");
}

void NewTripTest::pickAfterThePageWentKeepsOnlyTheStatus()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, status);
    AdminWindow window;
    QVERIFY(openForm(window));
    const Form page = form(window);
    fill(page, QStringLiteral("Lisbona"));
    // Turns null once the form page is destroyed.
    const QPointer<QLineEdit> pathField(page.path);

    // The save runs from here; the dialog below is answered only when its predicate sees the trips
    // page.
    page.save->click();
    // The dialog's own event loop runs the save to its end, which opens the trips page.
    TripScreen::chooseInNextFileDialog(picture(QStringLiteral("dopo.png"), bytes), nullptr,
        [&window]() { return Screen::heading(window) == QStringLiteral("Gestisci viaggi"); });
    // The pick returns only after the save ended and the form was replaced.
    page.pick->click();
    QCOMPARE(window.statusLabel->text(), status);
    QCOMPARE(Screen::heading(window), QStringLiteral("Gestisci viaggi"));
    // The old form's path field is gone, and the picked file did not touch the stored trip.
    QTRY_VERIFY(!pathField);
    QCOMPARE(storedTrips(workspace).size(), 1);
}

void NewTripTest::createsShowsAndDeletesATrip()
{
    AdminWindow window;
    QVERIFY(openForm(window));
    const Form page = form(window);
    // Typed as real key clicks, which this ASCII text allows.
    QTest::keyClicks(page.destination, QStringLiteral("Lisbona e Sintra"));
    TripScreen::chooseInNextFileDialog(cover);
    // Picks the cover through the dialog, not through fill.
    QTest::mouseClick(page.pick, Qt::LeftButton);
    QCOMPARE(page.path->text(), cover);
    QTest::mouseClick(page.save, Qt::LeftButton);

    QTRY_COMPARE(window.statusLabel->text(), saved);
    // Waits until the trips page has loaded its list after the save.
    QTRY_VERIFY(TripScreen::tripListFilled(window));
    const auto cards = TripScreen::cards(window);
    QCOMPARE(cards.size(), 1);
    QCOMPARE(cards.first().title->text(), QStringLiteral("Lisbona e Sintra"));
    const QDate today = QDate::currentDate();
    QCOMPARE(cards.first().dates->text(),
        QStringLiteral("PARTENZA  ") + today.toString(QStringLiteral("dd-MM-yyyy"))
            + QStringLiteral("     RITORNO  ")
            + today.addDays(7).toString(QStringLiteral("dd-MM-yyyy")));
    // The price is shown without decimals, followed by " €  / persona".
    QCOMPARE(cards.first().price->text(), QStringLiteral("199 €  / persona"));
    // The card's cover image is downloaded after the list is shown.
    QTRY_VERIFY(!cards.first().cover->pixmap().isNull());
    // This trip's picture alone: a cover an earlier case asked for may arrive only now.
    const QString imageUrl
        = storedTrips(workspace).begin()->toObject().value(QStringLiteral("imageUrl")).toString();
    const QString objectPath = QUrl(imageUrl).path(QUrl::FullyEncoded);
    QVERIFY2(
        objectPath.startsWith(uploadPath + QStringLiteral("/tripImages%2F")), qPrintable(imageUrl));
    // Exactly one GET for this trip's object.
    const auto downloads = workspace.requestsTo(objectPath);
    QCOMPARE(downloads.size(), 1);
    QCOMPARE(downloads.first().method, QByteArray("GET"));

    // Answers Yes to the delete confirmation that the remove click opens.
    TripScreen::answerNextQuestion(QMessageBox::Yes);
    QTest::mouseClick(cards.first().remove, Qt::LeftButton);
    QTRY_COMPARE(window.statusLabel->text(), QStringLiteral("Viaggio eliminato."));
    QTRY_VERIFY(TripScreen::tripListFilled(window));
    QVERIFY(TripScreen::cards(window).isEmpty());
    QVERIFY(Screen::pageLabel(window, QStringLiteral("Nessun viaggio disponibile per il server.")));
    QVERIFY(storedTrips(workspace).isEmpty());
}

YORN_TEST_MAIN(NewTripTest)
#include "tst_newtrip.moc"
