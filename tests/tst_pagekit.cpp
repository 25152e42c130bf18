/*
 * Tests the page-building helpers of AdminWindow. content() makes a scrollable page and hands back
 * its column layout, card() adds a framed section to that column, and label() and button() put
 * widgets into any layout. The tests build pages with these calls and show them through
 * showPage(). They then compare the results with plain Qt widgets laid out the same way, check the
 * JSON display text that field() gives, and compare button icons with figures redrawn here. Icons
 * are compared pixel by pixel at 72×72, so the figures, pen and scale in referenceIcon must match
 * what actionIcon draws exactly. The UI language lives in QSettings, and cleanup() sets it back to
 * Italian after each test run.
 */
#include "adminwindow.h"
#include "recordfield.h"
#include "testenvironment.h"
#include "yornadminlanguages.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Expected icon colours for danger, primary and plain buttons. The reference icons are drawn in
// these colours and must match the button icons exactly, so a change to the window's icon colours
// has to be copied here.
const QColor dangerColour(QStringLiteral("#ffb6be"));
const QColor primaryColour(QStringLiteral("#09213e"));
const QColor plainColour(QStringLiteral("#a6dcff"));

// Stores the language under the organisation, application and key used by every test here.
// buttonKeepsIconAndDangerWhenTranslated sets it before making its window, and cleanup() resets it
// afterwards.
void storeLanguage(const QString &code)
{
    QSettings settings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin"));
    settings.setValue(QStringLiteral("ui/language"), code);
}

using Figure = std::function<void(QPainter &)>;

// Draws a shaft from x 10 to 21 at y 12, with two short strokes meeting at its tip (21, 12).
// Figures 12 and 13 draw it over different rounded rectangles, so the rectangle is the only part
// that tells them apart.
void drawArrowHead(QPainter &painter)
{
    painter.drawLine(QLineF(10, 12, 21, 12));
    painter.drawLine(QLineF(17, 8, 21, 12));
    painter.drawLine(QLineF(17, 16, 21, 12));
}

// The fourteen figures read once more from the icon design, on the 24-unit grid, in rule order.
const std::vector<Figure> &figures()
{
    // Built once on first use. Rule numbers are 1-based, so rule n is table[n - 1]. Coordinates
    // are on the 24-unit grid, and referenceIcon scales them by 3 to fill 72 pixels.
    static const std::vector<Figure> table = {
        [](QPainter &painter) {
            painter.drawRoundedRect(QRectF(3, 3, 8, 8), 1.4, 1.4);
            painter.drawRoundedRect(QRectF(13, 3, 8, 5), 1.4, 1.4);
            painter.drawRoundedRect(QRectF(3, 13, 8, 8), 1.4, 1.4);
            painter.drawRoundedRect(QRectF(13, 10, 8, 11), 1.4, 1.4);
        },
        [](QPainter &painter) {
            painter.drawRoundedRect(QRectF(3, 8, 18, 12), 1.4, 1.4);
            painter.drawRoundedRect(QRectF(9, 4, 6, 4), 1, 1);
            painter.drawLine(QLineF(3, 13, 21, 13));
            painter.drawLine(QLineF(8, 8, 8, 20));
            painter.drawLine(QLineF(16, 8, 16, 20));
        },
        [](QPainter &painter) {
            painter.drawRoundedRect(QRectF(3, 3, 18, 18), 1.4, 1.4);
            painter.drawLine(QLineF(12, 7, 12, 17));
            painter.drawLine(QLineF(7, 12, 17, 12));
        },
        [](QPainter &painter) {
            painter.drawRoundedRect(QRectF(3, 5, 18, 16), 1.4, 1.4);
            painter.drawLine(QLineF(3, 10, 21, 10));
            painter.drawLine(QLineF(8, 3, 8, 7));
            painter.drawLine(QLineF(16, 3, 16, 7));
            painter.drawLine(QLineF(8, 15, 11, 18));
            painter.drawLine(QLineF(11, 18, 17, 12));
        },
        [](QPainter &painter) {
            painter.drawEllipse(QRectF(6, 5, 6, 6));
            painter.drawEllipse(QRectF(14.8, 6.8, 4.4, 4.4));
            // Angles are in sixteenths of a degree, so 180 * 16 is a half arc from 3 o'clock
            // anticlockwise to 9 o'clock. It is the upper half of the 13×9 rectangle that starts
            // at y 13.
            painter.drawArc(QRectF(2.5, 13, 13, 9), 0, 180 * 16);
            painter.drawArc(QRectF(14, 13, 8, 7), 0, 160 * 16);
        },
        [](QPainter &painter) {
            // Outline for rule 6: a box from (3, 4) to (21, 18) with corners rounded by quadratic
            // curves, and a tail down to (5, 22). The path ends back at its start point, so the
            // outline closes.
            QPainterPath bubble;
            bubble.moveTo(5, 4);
            bubble.lineTo(19, 4);
            bubble.quadTo(21, 4, 21, 6);
            bubble.lineTo(21, 16);
            bubble.quadTo(21, 18, 19, 18);
            bubble.lineTo(10, 18);
            bubble.lineTo(5, 22);
            bubble.lineTo(5, 18);
            bubble.quadTo(3, 18, 3, 16);
            bubble.lineTo(3, 6);
            bubble.quadTo(3, 4, 5, 4);
            painter.drawPath(bubble);
            painter.drawLine(QLineF(7, 10, 17, 10));
            painter.drawLine(QLineF(7, 14, 14, 14));
        },
        [](QPainter &painter) {
            painter.drawEllipse(QRectF(8, 4, 8, 8));
            painter.drawArc(QRectF(3, 13, 18, 12), 0, 180 * 16);
        },
        [](QPainter &painter) {
            // The arc starts at 70° and sweeps 220° anticlockwise to 290°. This leaves the stretch
            // from 290° through 0° to 70° open, on the right-hand side.
            painter.drawArc(QRectF(3, 3, 17, 18), 70 * 16, 220 * 16);
            painter.drawLine(QLineF(12, 2, 12, 13));
        },
        [](QPainter &painter) {
            painter.drawRoundedRect(QRectF(6, 7, 12, 14), 1.4, 1.4);
            painter.drawLine(QLineF(4, 5, 20, 5));
            painter.drawLine(QLineF(9, 3, 15, 3));
            painter.drawLine(QLineF(10, 11, 10, 17));
            painter.drawLine(QLineF(14, 11, 14, 17));
        },
        [](QPainter &painter) {
            painter.drawEllipse(QRectF(3, 3, 18, 18));
            painter.drawLine(QLineF(7, 12, 11, 16));
            painter.drawLine(QLineF(11, 16, 17, 9));
        },
        [](QPainter &painter) {
            painter.drawEllipse(QRectF(6, 5, 6, 6));
            painter.drawArc(QRectF(3, 13, 12, 9), 0, 180 * 16);
            painter.drawLine(QLineF(18, 8, 18, 17));
            painter.drawLine(QLineF(14, 12, 22, 12));
        },
        [](QPainter &painter) {
            painter.drawRoundedRect(QRectF(3, 4, 12, 16), 1.4, 1.4);
            drawArrowHead(painter);
        },
        [](QPainter &painter) {
            painter.drawRoundedRect(QRectF(3, 5, 15, 16), 1.4, 1.4);
            drawArrowHead(painter);
        },
        [](QPainter &painter) {
            painter.drawEllipse(QRectF(3, 3, 18, 18));
            painter.drawLine(QLineF(8, 12, 16, 12));
            painter.drawLine(QLineF(13, 9, 16, 12));
            painter.drawLine(QLineF(13, 15, 16, 12));
        },
    };
    return table;
}

// Draws a rule's figure the way the tested icons must look: 72×72 premultiplied ARGB on a
// transparent background, antialiased, with the grid scaled by 3 and a 1.85-unit pen with round
// caps and joins and no fill. A change to any of these settings breaks the pixel-exact
// comparisons.
QImage referenceIcon(int rule, const QColor &colour)
{
    QImage canvas(72, 72, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(3, 3);
    painter.setPen(QPen(colour, 1.85, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    // rule is 1-based. at() throws std::out_of_range for 0 or for any value above the table size.
    figures().at(rule - 1)(painter);
    return canvas;
}

QImage iconPicture(const QIcon &icon)
{
    // Renders at the reference size and converts to the reference format, so that pixel() returns
    // values that can be compared with referenceIcon's.
    return icon.pixmap(72, 72).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Counts the pixels whose whole ARGB value differs. Images of different sizes count as every pixel
// of the first image differing, so a check for 0 fails unless that first image is empty.
int differingPixels(const QImage &one, const QImage &other)
{
    if (one.size() != other.size())
        return one.width() * one.height();
    int count = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x) {
            // The comparison is exact: a difference of a single step in one channel of an
            // antialiased pixel still counts.
            if (one.pixel(x, y) != other.pixel(x, y))
                ++count;
        }
    }
    return count;
}

// count is the number of fully opaque pixels in a picture, and offColour is how many of them stray
// from the expected colour.
struct OpaquePixels
{
    int count = 0;
    int offColour = 0;
};

// Fully opaque pixels, and those among them off the colour by more than the one-step rounding
// where two strokes overlap; the antialiased rim blends with transparency and is left out.
OpaquePixels opaquePixels(const QImage &picture, const QColor &colour)
{
    // Reads the channels from a straight-alpha copy. For fully opaque pixels these equal the
    // premultiplied values.
    const QImage straight = picture.convertToFormat(QImage::Format_ARGB32);
    // Allows a difference of one per channel. For an expected channel of 100, values 99 to 101
    // pass and 102 counts as off colour.
    const auto near = [](int one, int other) { return qAbs(one - other) <= 1; };
    OpaquePixels found;
    for (int y = 0; y < straight.height(); ++y) {
        for (int x = 0; x < straight.width(); ++x) {
            const QRgb pixel = straight.pixel(x, y);
            if (qAlpha(pixel) != 255)
                continue;
            ++found.count;
            if (!near(qRed(pixel), colour.red()) || !near(qGreen(pixel), colour.green())
                || !near(qBlue(pixel), colour.blue()))
                ++found.offColour;
        }
    }
    return found;
}

} // namespace

// Each private slot is a QtTest case. A slot ending in _data supplies the rows for the slot of the
// same name, and cleanup() runs after each test run.
class PageKitTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void contentMakesAFramelessResizablePage();
    void cardAddsAFramedSection();
    void labelAndButtonGoIntoAnyLayout_data();
    void labelAndButtonGoIntoAnyLayout();
    void longPageScrollsAndFollowsTheWidth();
    void pageLaysOutAsPlainWidgetsWould_data();
    void pageLaysOutAsPlainWidgetsWould();
    void labelShowsDataAsTyped_data();
    void labelShowsDataAsTyped();
    void fieldGivesDisplayText_data();
    void fieldGivesDisplayText();
    void buttonCarriesIconAndStyleHooks_data();
    void buttonCarriesIconAndStyleHooks();
    void buttonKeepsIconAndDangerWhenTranslated();
    void actionIconDrawsFirstMatchingRule_data();
    void actionIconDrawsFirstMatchingRule();
    void referenceFiguresAllDiffer();
};

// Sets the stored language back to Italian so that a test that switched it does not carry over.
// The texts in the other tests are Italian.
void PageKitTest::cleanup()
{
    storeLanguage(QStringLiteral("it"));
}

// content() returns a scroll area with no parent, and its column already holds the heading as its
// only item.
void PageKitTest::contentMakesAFramelessResizablePage()
{
    AdminWindow window;
    QVBoxLayout *column = nullptr;
    QWidget *made = window.content(QStringLiteral("Utenti del server"), column);
    // Nothing else owns the page, so this unique_ptr deletes it when the test returns.
    std::unique_ptr<QWidget> owner(made);

    auto *page = qobject_cast<QScrollArea *>(made);
    QVERIFY(page);
    QVERIFY(!page->parent());
    QVERIFY(page->widgetResizable());
    QCOMPARE(page->frameShape(), QFrame::NoFrame);
    QVERIFY(column);
    QCOMPARE(column->parentWidget(), page->widget());
    // The left and right margins of 28 are used again in longPageScrollsAndFollowsTheWidth, which
    // takes the column width as the viewport width minus 56.
    QCOMPARE(column->contentsMargins(), QMargins(28, 26, 28, 26));
    QCOMPARE(column->spacing(), 16);

    // The heading is the only item because content() adds no stretch. Callers add their own, as
    // fill in pageLaysOutAsPlainWidgetsWould does.
    QCOMPARE(column->count(), 1);
    auto *heading = qobject_cast<QLabel *>(column->itemAt(0)->widget());
    QVERIFY(heading);
    QCOMPARE(heading->objectName(), QStringLiteral("heading"));
    QCOMPARE(heading->text(), QStringLiteral("Utenti del server"));
    // The heading keeps to one line, while label() turns word wrap on, as cardAddsAFramedSection
    // checks.
    QVERIFY(!heading->wordWrap());
    QCOMPARE(column->stretch(0), 0);
    QCOMPARE(column->itemAt(0)->alignment(), Qt::Alignment());
}

// card() appends a QFrame right after the heading, at index 1, without stretch or alignment, and
// gives it its own empty vertical layout.
void PageKitTest::cardAddsAFramedSection()
{
    AdminWindow window;
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QWidget> page(window.content(QStringLiteral("Profilo"), column));

    QFrame *frame = window.card(column);
    QCOMPARE(frame->objectName(), QStringLiteral("card"));
    QCOMPARE(column->indexOf(frame), 1);
    QCOMPARE(column->stretch(1), 0);
    QCOMPARE(column->itemAt(1)->alignment(), Qt::Alignment());
    auto *section = qobject_cast<QVBoxLayout *>(frame->layout());
    QVERIFY(section);
    QCOMPARE(section->contentsMargins(), QMargins(20, 18, 20, 18));
    QCOMPARE(section->spacing(), 10);
    QCOMPARE(section->count(), 0);

    // label() adds the label to the section, which makes the frame its parent, and turns on word
    // wrap. It sets no object name, so findChild for "heading" does not find it.
    QLabel *made = window.label(QStringLiteral("Informazioni account"), section);
    QCOMPARE(section->indexOf(made), 0);
    QCOMPARE(made->parentWidget(), frame);
    QVERIFY(made->wordWrap());
    QVERIFY(made->objectName().isEmpty());
}

void PageKitTest::labelAndButtonGoIntoAnyLayout_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("vertical") << "vertical";
    QTest::newRow("horizontal") << "horizontal";
    QTest::newRow("grid") << "grid";
}

// label() and button() accept any QLayout, so they must also work with a grid. Each call appends,
// which puts the label at index 0 and the button at index 1; both become children of the layout's
// widget.
void PageKitTest::labelAndButtonGoIntoAnyLayout()
{
    QFETCH(QString, kind);
    AdminWindow window;
    QWidget holder;
    QLayout *layout = nullptr;
    if (kind == QLatin1String("vertical"))
        layout = new QVBoxLayout(&holder);
    else if (kind == QLatin1String("horizontal"))
        layout = new QHBoxLayout(&holder);
    else
        layout = new QGridLayout(&holder);

    QLabel *made = window.label(QStringLiteral("Nome visualizzato"), layout);
    QPushButton *pressed = window.button(QStringLiteral("Salva modifiche"), layout, true);
    QCOMPARE(layout->indexOf(made), 0);
    QCOMPARE(layout->indexOf(pressed), 1);
    QCOMPARE(made->parentWidget(), &holder);
    QCOMPARE(pressed->parentWidget(), &holder);
    QCOMPARE(made->text(), QStringLiteral("Nome visualizzato"));
    QCOMPARE(pressed->text(), QStringLiteral("Salva modifiche"));
}

// Builds a page far taller than the window: one 500-word label, then thirty cards that each hold a
// label and a button.
void PageKitTest::longPageScrollsAndFollowsTheWidth()
{
    AdminWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVBoxLayout *column = nullptr;
    auto *page = qobject_cast<QScrollArea *>(
        window.content(QStringLiteral("Global Chat · Messaggi"), column));
    QVERIFY(page);
    QLabel *longest = window.label(QStringLiteral("parola ").repeated(500), column);
    QLabel *last = nullptr;
    for (int index = 0; index < 30; ++index) {
        QFrame *section = window.card(column);
        last = window.label(QStringLiteral("Messaggio %1").arg(index), section->layout());
        window.button(QStringLiteral("Apri chat"), section->layout());
    }
    window.showPage(page);

    QScrollBar *vertical = page->verticalScrollBar();
    // Layout settles after showPage() and the events that follow, so QTRY_ polls until the scroll
    // range grows.
    QTRY_VERIFY(vertical->maximum() > 0);
    QVERIFY(vertical->isVisible());
    // The page must fill window.pages, the stack that holds the pages.
    QCOMPARE(page->width(), window.pages->width());

    // The body must follow the viewport width, and the long label and the last card must shrink to
    // the column rather than widen it. If they widened it, a horizontal scroll range would appear.
    const auto followsTheViewport = [&]() {
        // Worked example: a 1000-pixel viewport leaves a 944-pixel column after the two 28-pixel
        // margins.
        const int columnWidth = page->viewport()->width() - 28 - 28;
        return page->widget()->width() == page->viewport()->width()
            && longest->width() == columnWidth && last->parentWidget()->width() == columnWidth
            && page->horizontalScrollBar()->maximum() == 0;
    };
    QTRY_VERIFY(followsTheViewport());
    // Remembered so that the next wait can tell when the resize has reached the viewport before
    // the width rules are checked again.
    const int narrowWidth = page->viewport()->width();

    // Widens the window beyond its default size. The same width rules must hold once the layout
    // catches up.
    window.resize(1700, 900);
    QTRY_VERIFY(page->viewport()->width() > narrowWidth);
    QTRY_VERIFY(followsTheViewport());

    // Scrolling to the end must bring the last card's label fully into view. This holds only if
    // the height the body asks for covers all thirty cards.
    vertical->setValue(vertical->maximum());
    const QRect lastOnScreen(last->mapTo(page->viewport(), QPoint(0, 0)), last->size());
    QVERIFY(page->viewport()->rect().contains(lastOnScreen));
}

void PageKitTest::pageLaysOutAsPlainWidgetsWould_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::newRow("default width") << 0;
    QTest::newRow("narrowest") << 900;
    QTest::newRow("wide") << 1900;
}

// The page body and the cards take their size hints their own way: every widget on a page must
// still get the place it gets in plain widgets with the same layouts.
void PageKitTest::pageLaysOutAsPlainWidgetsWould()
{
    // A width of 0 keeps the window's default size. The other rows change only the width and keep
    // the current height.
    QFETCH(int, windowWidth);
    // The middle text grows with the card index: card 0 gets an empty string and card 3 gets 21
    // words, so the cards end up with different heights.
    const auto texts = [](int card) {
        return QStringList {QStringLiteral("✈  Lisbona %1").arg(card),
            QStringLiteral("parola ").repeated(card * 7),
            QStringLiteral("Utente: uid-%1").arg(card)};
    };
    // Adds the same content to either page: a long label, twelve cards of three labels and a
    // primary button each, and then a stretch. newCard decides how each card is made.
    const auto fill = [&texts](AdminWindow &window, QVBoxLayout *column,
                          const std::function<QLayout *()> &newCard) {
        window.label(QStringLiteral("Una riga di testo lunga ").repeated(20), column);
        for (int card = 0; card < 12; ++card) {
            QLayout *section = newCard();
            for (const QString &text : texts(card))
                window.label(text, section);
            window.button(QStringLiteral("Accetta prenotazione"), section, true);
        }
        column->addStretch();
    };

    AdminWindow kitWindow;
    QVBoxLayout *kitColumn = nullptr;
    QWidget *kitPage = kitWindow.content(QStringLiteral("Prenotazioni"), kitColumn);
    fill(kitWindow, kitColumn, [&]() { return kitWindow.card(kitColumn)->layout(); });
    kitWindow.showPage(kitPage);

    // Reference page built by hand, using the margins, spacing, heading and card layout that the
    // earlier tests check content() and card() to produce.
    AdminWindow plainWindow;
    auto *plainPage = new QScrollArea;
    plainPage->setWidgetResizable(true);
    plainPage->setFrameShape(QFrame::NoFrame);
    auto *body = new QWidget;
    auto *plainColumn = new QVBoxLayout(body);
    plainColumn->setContentsMargins(28, 26, 28, 26);
    plainColumn->setSpacing(16);
    auto *heading = new QLabel(QStringLiteral("Prenotazioni"));
    // Plain text, the format labelShowsDataAsTyped expects of content()'s heading, so that both
    // headings measure alike.
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(QStringLiteral("heading"));
    plainColumn->addWidget(heading);
    plainPage->setWidget(body);
    fill(plainWindow, plainColumn, [&]() {
        auto *frame = new QFrame;
        frame->setObjectName(QStringLiteral("card"));
        auto *section = new QVBoxLayout(frame);
        section->setContentsMargins(20, 18, 20, 18);
        section->setSpacing(10);
        plainColumn->addWidget(frame);
        return section;
    });
    plainWindow.showPage(plainPage);

    // Both windows get the same size and are shown before any geometry is read.
    for (AdminWindow *window : {&kitWindow, &plainWindow}) {
        if (windowWidth > 0)
            window->resize(windowWidth, window->height());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    // Collects the position relative to the page and the size of every descendant, in findChildren
    // order. Both pages are built in the same order, so the two lists line up item by item.
    const auto geometries = [](QWidget *page) {
        QList<QRect> placed;
        const auto widgets = page->findChildren<QWidget *>();
        for (const QWidget *widget : widgets)
            placed.append(QRect(widget->mapTo(page, QPoint(0, 0)), widget->size()));
        return placed;
    };
    // Polled, because layout settles only after the windows are exposed.
    QTRY_COMPARE(geometries(kitPage), geometries(plainPage));
    // The widths a page asks for stay Qt's.
    QCOMPARE(static_cast<QScrollArea *>(kitPage)->widget()->sizeHint().width(),
        body->sizeHint().width());
    // Index 2 is the first card: index 0 is the heading and index 1 is the long label.
    QCOMPARE(kitColumn->itemAt(2)->widget()->sizeHint().width(),
        plainColumn->itemAt(2)->widget()->sizeHint().width());
}

// The markup in these rows would lay out differently as rich text. content() and label() must show
// it exactly as typed.
void PageKitTest::labelShowsDataAsTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("bold") << "<b>x</b>";
    QTest::newRow("image") << "<img src=\"https://127.0.0.1:1/avatar.png\" width=\"400\">";
    QTest::newRow("link") << "<a href=\"https://127.0.0.1:1/\">apri</a>";
    QTest::newRow("header") << "<h1>Roma</h1>";
    QTest::newRow("entity") << "Mario &amp; Rossi";
}

void PageKitTest::labelShowsDataAsTyped()
{
    QFETCH(QString, text);
    AdminWindow window;
    QVBoxLayout *column = nullptr;
    std::unique_ptr<QWidget> page(window.content(text, column));
    QLabel *made = window.label(text, column);
    auto *heading = page->findChild<QLabel *>(QStringLiteral("heading"));
    QVERIFY(heading);

    // Both the heading and the label must use plain text and keep the string unchanged.
    for (QLabel *shown : {made, heading}) {
        QCOMPARE(shown->textFormat(), Qt::PlainText);
        QCOMPARE(shown->text(), text);
    }

    QLabel plain(text);
    plain.setTextFormat(Qt::PlainText);
    plain.setWordWrap(true);
    QLabel rich(text);
    rich.setTextFormat(Qt::RichText);
    rich.setWordWrap(true);
    // Checks the row itself: if rich and plain text measured the same, the last comparison could
    // not tell the two formats apart.
    QVERIFY2(plain.sizeHint() != rich.sizeHint(), "the markup must change the rich reading");
    QCOMPARE(made->sizeHint(), plain.sizeHint());
}

// One JSON object feeds every row, and each row names a key and the text field() must give for it.
// The expected numbers follow %g-style formatting with six significant digits: 1234567 becomes
// 1.23457e+06, 1000000 becomes 1e+06, 100000 stays as it is, and 199.0 becomes 199. Strings pass
// through unchanged, padding included. Booleans, null, objects, arrays and a missing key all give
// an empty string.
void PageKitTest::fieldGivesDisplayText_data()
{
    const QJsonObject record = QJsonDocument::fromJson(R"({
        "integer": 199, "fraction": 199.5, "wholeFraction": 199.0, "small": 0.0001,
        "smaller": 0.00001, "hundredThousand": 100000, "million": 1000000,
        "sevenDigits": 1234567, "negative": -42.75, "negativeLarge": -1234567, "zero": 0,
        "numberText": "199", "fractionText": "199.0", "paddedText": " Roma ", "emptyText": "",
        "true": true, "false": false, "null": null, "object": {"a": 1}, "array": [1, 2]
    })")
                                   .object();
    // Catches a syntax error in the raw string, which would otherwise leave every row testing an
    // empty object.
    QVERIFY(!record.isEmpty());

    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    const auto row = [&](const char *key, const char *expected) {
        QTest::newRow(key) << record << QString::fromLatin1(key) << QString::fromLatin1(expected);
    };
    row("integer", "199");
    row("fraction", "199.5");
    row("wholeFraction", "199");
    row("small", "0.0001");
    row("smaller", "1e-05");
    row("hundredThousand", "100000");
    row("million", "1e+06");
    row("sevenDigits", "1.23457e+06");
    row("negative", "-42.75");
    row("negativeLarge", "-1.23457e+06");
    row("zero", "0");
    row("numberText", "199");
    row("fractionText", "199.0");
    row("paddedText", " Roma ");
    row("emptyText", "");
    row("true", "");
    row("false", "");
    row("null", "");
    row("object", "");
    row("array", "");
    row("missing", "");
}

void PageKitTest::fieldGivesDisplayText()
{
    QFETCH(QJsonObject, record);
    QFETCH(QString, key);
    // QTEST compares field()'s result with the row's expected column.
    QTEST(field(record, key), "expected");
}

// rule is the figure the icon must match. Danger texts keep the danger icon colour even on primary
// buttons, while their text colour follows primary.
void PageKitTest::buttonCarriesIconAndStyleHooks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("primary");
    QTest::addColumn<bool>("danger");
    QTest::addColumn<int>("rule");
    QTest::addColumn<QColor>("iconColour");
    QTest::addColumn<QColor>("textColour");

    const QColor dangerText(QStringLiteral("#ffc1c1"));
    const QColor primaryText(QStringLiteral("#09213e"));
    const QColor plainText(QStringLiteral("#e8f4ff"));
    // Danger is matched without regard to case, anywhere in the text ("ELIMINA", "Non eliminare").
    // It is not matched across a space ("Elim ina"), which falls back to rule 14. When viaggio is
    // also in the text, rule 2 wins over rule 9.
    QTest::newRow("delete trip") << "Elimina viaggio" << false << true << 2 << dangerColour
                                 << dangerText;
    QTest::newRow("capitals") << "ELIMINA" << false << true << 9 << dangerColour << dangerText;
    QTest::newRow("small letters") << "elimina" << false << true << 9 << dangerColour << dangerText;
    QTest::newRow("inside a word")
        << "Non eliminare" << false << true << 9 << dangerColour << dangerText;
    QTest::newRow("primary and danger")
        << "Elimina viaggio" << true << true << 2 << dangerColour << primaryText;
    QTest::newRow("primary") << "Accedi" << true << false << 12 << primaryColour << primaryText;
    QTest::newRow("plain") << "Registrati" << false << false << 11 << plainColour << plainText;
    QTest::newRow("broken word") << "Elim ina" << false << false << 14 << plainColour << plainText;
}

void PageKitTest::buttonCarriesIconAndStyleHooks()
{
    QFETCH(QString, text);
    QFETCH(bool, primary);
    QFETCH(bool, danger);
    QFETCH(int, rule);
    QFETCH(QColor, iconColour);
    QFETCH(QColor, textColour);

    AdminWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVBoxLayout *column = nullptr;
    QWidget *page = window.content(QStringLiteral("Pulsanti"), column);
    QPushButton *made = window.button(text, column, primary);
    window.showPage(page);

    // Index 1, because the heading sits at index 0.
    QCOMPARE(column->indexOf(made), 1);
    QCOMPARE(made->text(), text);
    // Only primary buttons get the object name. Danger is a dynamic bool property that is absent
    // on other buttons, not set to false.
    QCOMPARE(made->objectName(), primary ? QStringLiteral("primary") : QString());
    if (danger) {
        QCOMPARE(made->property("danger").typeId(), QMetaType::Bool);
        QVERIFY(made->property("danger").toBool());
    } else {
        QVERIFY(!made->property("danger").isValid());
    }
    QCOMPARE(made->minimumHeight(), 49);
    QCOMPARE(made->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(made->iconSize(), QSize(25, 25));
    // The icon's pixels must equal the reference figure for the row's rule, drawn in the row's
    // icon colour.
    QCOMPARE(differingPixels(iconPicture(made->icon()), referenceIcon(rule, iconColour)), 0);

    // The object name and the property are what the window's style sheet selects on.
    made->ensurePolished();
    // After polishing, the text colour the style sheet gives is readable in the palette. For text,
    // primary wins over danger, as the primary-and-danger row shows.
    QCOMPARE(made->palette().color(QPalette::ButtonText), textColour);
}

void PageKitTest::buttonKeepsIconAndDangerWhenTranslated()
{
    // Set before the window exists. cleanup() restores Italian afterwards.
    storeLanguage(QStringLiteral("en"));
    AdminWindow window;
    QVBoxLayout *column = nullptr;
    QWidget *page = window.content(QStringLiteral("Viaggi"), column);
    QPushButton *remove = window.button(QStringLiteral("Elimina viaggio"), column);
    QPushButton *signIn = window.button(QStringLiteral("Accedi"), column, true);
    window.showPage(page);

    // Translates the texts in place, after the buttons were made from the Italian strings.
    YornAdminLanguages::updateText(&window);
    QCOMPARE(remove->text(), QStringLiteral("Delete trip"));
    QCOMPARE(signIn->text(), QStringLiteral("Sign in"));

    const QImage removeIcon = iconPicture(remove->icon());
    const QImage signInIcon = iconPicture(signIn->icon());
    // The icons stay the ones chosen from the Italian text: rule 2 in the danger colour and rule
    // 12 in the primary colour.
    QCOMPARE(differingPixels(removeIcon, referenceIcon(2, dangerColour)), 0);
    QCOMPARE(differingPixels(signInIcon, referenceIcon(12, primaryColour)), 0);
    QVERIFY(remove->property("danger").toBool());
    QCOMPARE(signIn->objectName(), QStringLiteral("primary"));

    // The English texts name no keyword: drawn afresh they would get the fallback arrow.
    QVERIFY(differingPixels(removeIcon, referenceIcon(14, plainColour)) > 0);
    // signIn keeps the primary colour, so only the figure can make this difference.
    QVERIFY(differingPixels(signInIcon, referenceIcon(14, primaryColour)) > 0);
}

// Rows go in rule order. The rule is the first of the fourteen whose keywords the text contains,
// and 14 is the fallback when nothing matches, empty text included.
void PageKitTest::actionIconDrawsFirstMatchingRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("primary");
    QTest::addColumn<int>("rule");
    QTest::addColumn<QColor>("colour");

    QTest::newRow("dashboard") << "Dashboard" << false << 1 << plainColour;
    QTest::newRow("dashboard longer") << "Dashboard amministratore" << false << 1 << plainColour;
    QTest::newRow("manage trips") << "Gestisci viaggi" << false << 2 << plainColour;
    QTest::newRow("add trip") << "Aggiungi viaggio" << false << 2 << plainColour;
    // The colour follows primary, except for danger texts, which keep the danger colour even on
    // primary buttons.
    QTest::newRow("save new trip") << "Salva nuovo viaggio" << true << 2 << primaryColour;
    QTest::newRow("delete trip") << "Elimina viaggio" << false << 2 << dangerColour;
    QTest::newRow("delete trip primary") << "Elimina viaggio" << true << 2 << dangerColour;
    QTest::newRow("save changes") << "Salva modifiche" << true << 3 << primaryColour;
    QTest::newRow("bookings") << "Prenotazioni" << false << 4 << plainColour;
    QTest::newRow("refresh bookings") << "Aggiorna prenotazioni" << false << 4 << plainColour;
    QTest::newRow("accept booking") << "Accetta prenotazione" << true << 4 << primaryColour;
    QTest::newRow("users") << "Utenti" << false << 5 << plainColour;
    QTest::newRow("open chat") << "Apri chat" << false << 6 << plainColour;
    QTest::newRow("open global chat") << "Apri Global Chat" << false << 6 << plainColour;
    QTest::newRow("send message") << "Invia messaggio" << true << 6 << primaryColour;
    // Gets rule 6 from invia, ahead of the rules that "Controlla verifica email" and "Crea un
    // account" reach.
    QTest::newRow("create and send")
        << "Crea account e invia verifica email" << true << 6 << primaryColour;
    QTest::newRow("send verification") << "Invia verifica email" << false << 6 << plainColour;
    QTest::newRow("profile") << "Profilo" << false << 7 << plainColour;
    // Matches in capitals too: NOME gets the same rule as Profilo.
    QTest::newRow("name in capitals") << "NOME" << false << 7 << plainColour;
    QTest::newRow("sign out") << "Esci" << false << 8 << plainColour;
    QTest::newRow("delete") << "Elimina" << false << 9 << dangerColour;
    QTest::newRow("delete capitals primary") << "ELIMINA" << true << 9 << dangerColour;
    QTest::newRow("check verification") << "Controlla verifica email" << false << 10 << plainColour;
    QTest::newRow("verify code") << "Verifica codice server" << true << 10 << primaryColour;
    QTest::newRow("create account") << "Crea un account" << false << 11 << plainColour;
    QTest::newRow("register") << "Registrati" << false << 11 << plainColour;
    QTest::newRow("sign in primary") << "Accedi" << true << 12 << primaryColour;
    QTest::newRow("sign in") << "Accedi" << false << 12 << plainColour;
    QTest::newRow("open conversation") << "Apri conversazione" << false << 13 << plainColour;
    QTest::newRow("back to sign-in") << "Torna all'accesso" << false << 14 << plainColour;
    QTest::newRow("request code") << "Richiedi codice server" << false << 14 << plainColour;
    QTest::newRow("check state") << "Controlla stato" << false << 14 << plainColour;
    QTest::newRow("empty") << "" << false << 14 << plainColour;
    QTest::newRow("empty primary") << "" << true << 14 << primaryColour;

    // Keywords that the rows above only meet next to another keyword of the same rule.
    QTest::newRow("only gestisci") << "Gestisci" << false << 2 << plainColour;
    QTest::newRow("only viaggi") << "Viaggi" << false << 2 << plainColour;
    // Aggiungi alone gives rule 3, while "Aggiungi viaggio" gives 2, because rule 2, which matches
    // viaggio, is checked first.
    QTest::newRow("only aggiungi") << "Aggiungi" << false << 3 << plainColour;
    QTest::newRow("only accetta") << "Accetta" << false << 4 << plainColour;
    QTest::newRow("only messaggio") << "Nuovo messaggio" << false << 6 << plainColour;
}

void PageKitTest::actionIconDrawsFirstMatchingRule()
{
    QFETCH(QString, text);
    QFETCH(bool, primary);
    QFETCH(int, rule);
    QFETCH(QColor, colour);

    AdminWindow window;
    const QIcon icon = window.actionIcon(text, primary);
    // actionIcon must offer exactly one size, 72×72 at device pixel ratio 1, so the pixmap is not
    // rescaled before the comparison.
    QCOMPARE(icon.availableSizes(), QList<QSize> {QSize(72, 72)});
    const QPixmap pixmap = icon.pixmap(72, 72);
    QCOMPARE(pixmap.size(), QSize(72, 72));
    QCOMPARE(pixmap.devicePixelRatio(), 1.0);

    const QImage picture = iconPicture(icon);
    QCOMPARE(differingPixels(picture, referenceIcon(rule, colour)), 0);
    // The icon must also differ from every other figure in the same colour, which shows that the
    // drawn figure matches only its own rule.
    for (int other = 1; other <= int(figures().size()); ++other) {
        if (other != rule)
            QVERIFY2(differingPixels(picture, referenceIcon(other, colour)) > 0,
                qPrintable(QStringLiteral("also looks like rule %1").arg(other)));
    }
    // More than 100 solid pixels rules out a near-empty icon. None may be off colour, so every
    // stroke uses the row's colour.
    const OpaquePixels opaque = opaquePixels(picture, colour);
    QVERIFY(opaque.count > 100);
    QCOMPARE(opaque.offColour, 0);
}

// Checks the reference table itself: fourteen figures, each with more than 100 opaque pixels and
// differing from every other figure by more than 50 pixels. This way an exact match in the other
// tests points to a single rule.
void PageKitTest::referenceFiguresAllDiffer()
{
    QCOMPARE(figures().size(), std::size_t(14));
    for (int one = 1; one <= 14; ++one) {
        const QImage picture = referenceIcon(one, plainColour);
        QVERIFY(opaquePixels(picture, plainColour).count > 100);
        for (int other = one + 1; other <= 14; ++other) {
            QVERIFY2(differingPixels(picture, referenceIcon(other, plainColour)) > 50,
                qPrintable(QStringLiteral("rules %1 and %2").arg(one).arg(other)));
        }
    }
}

// The moc include below is needed because PageKitTest, which uses Q_OBJECT, is declared in this
// .cpp file.
YORN_TEST_MAIN(PageKitTest)
#include "tst_pagekit.moc"
