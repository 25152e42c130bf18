/*
 * Tests YornBanner and the two geometry helpers it relies on, bannerSource and bannerPatch.
 * bannerSource must return the centred rectangle of the picture that covers the banner's shape.
 * bannerPatch must return the strip, in picture pixels, that the banner repaints in one flat
 * colour, with each value rounded half up. Rendering tests draw the banner on a transparent
 * canvas, so alpha 0 marks pixels it never painted, and check the rounded outline, the unsmoothed
 * scaling and, with BrandingUnavailable removing the resource, the fallback panel with the brand
 * word. The last test places a banner in an AdminWindow page and checks its sizing and ownership.
 */
#include "adminwindow.h"
#include "testenvironment.h"
#include "yornbanner.h"

#include <QImage>
#include <QPointer>
#include <QSet>
#include <QSizePolicy>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

// The branding pictures taken away for one scope, as in a build that lost them.
// Resource macros must live outside any namespace.
struct BrandingUnavailable
{
    // Unregistering the branding resource makes the banner's picture load fail. The destructor
    // registers it again, so later tests in the same process see the picture.
    BrandingUnavailable() { Q_CLEANUP_RESOURCE(branding); }
    ~BrandingUnavailable() { Q_INIT_RESOURCE(branding); }
};

namespace {

// Flat colour expected over the patched strip, both in the stored image and on screen.
const QRgb patchColour = qRgb(0x12, 0x29, 0x4e);
// Fill of the panel behind the brand word when no picture is available.
const QRgb panelColour = qRgb(0x12, 0x2b, 0x50);
// Ink colour of the fallback brand word.
const QRgb wordColour = qRgb(0xe7, 0xf4, 0xff);
// How far the same text's ink may differ between font engines and font versions.
const int fontEnginePixel = 1;

// Only what the banner paints itself: nothing is filled behind it.
QImage rendered(QWidget &widget, const QSize &size)
{
    widget.resize(size);
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    widget.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
    return canvas;
}

// The pixels of the panel that are not the panel's own colour.
QRect inkBounds(const QImage &canvas)
{
    // A null QRect united with a 1 x 1 rectangle becomes that rectangle, so bounds stays invalid
    // only if no pixel differs.
    QRect bounds;
    // The 20-pixel margin on each side keeps the transparent ring and the rounded corners, which
    // are not panel colour, out of the bounds.
    for (int y = 20; y < canvas.height() - 20; ++y) {
        for (int x = 20; x < canvas.width() - 20; ++x) {
            if (canvas.pixel(x, y) != panelColour)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

bool contains(const QImage &canvas, QRgb colour)
{
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (canvas.pixel(x, y) == colour)
                return true;
        }
    }
    return false;
}

} // namespace

class BannerTest : public QObject
{
    Q_OBJECT

private slots:
    void coversTheBannerWithTheCentredPicture_data();
    void coversTheBannerWithTheCentredPicture();
    void roundsEachPatchValueHalfUp_data();
    void roundsEachPatchValueHalfUp();
    void patchesOnlyTheLetteringStrip();
    void showsTheCroppedPictureUnsmoothed_data();
    void showsTheCroppedPictureUnsmoothed();
    void leavesTheCornersAndTheRingUnpainted_data();
    void leavesTheCornersAndTheRingUnpainted();
    void fallsBackToTheBrandWord();
    void takesTheColumnWidthAndItsMinimumHeight();
};

void BannerTest::coversTheBannerWithTheCentredPicture_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("banner");
    QTest::addColumn<QRectF>("expected");

    // A 1000 x 215 banner is wider in shape than 1640 x 624, so the full width is kept: height =
    // 1640 x 215 / 1000 = 352.6 and y = (624 - 352.6) / 2 = 135.7.
    QTest::newRow("wider than the picture: top and bottom cut")
        << QSize(1640, 624) << QSize(1000, 215) << QRectF(0, 135.7, 1640, 352.6);
    // Here the banner is narrower in shape, so the full height stays: width = 624 x 500 / 215 ≈
    // 1451.16 and x = (1640 - 1451.16) / 2 ≈ 94.42.
    QTest::newRow("narrower than the picture: sides cut") << QSize(
        1640, 624) << QSize(500, 215) << QRectF(94.4186046511628, 0, 1451.1627906976744, 624);
    QTest::newRow("same shape: the whole picture")
        << QSize(1640, 624) << QSize(820, 312) << QRectF(0, 0, 1640, 624);
    QTest::newRow("tallest banner")
        << QSize(1640, 624) << QSize(1000, 285) << QRectF(0, 78.3, 1640, 467.4);
    // The source is never clamped to the banner size: a small picture still gives width 100,
    // height 100 x 215 / 1000 = 21.5 and y = (50 - 21.5) / 2 = 14.25.
    QTest::newRow("picture smaller than the banner")
        << QSize(100, 50) << QSize(1000, 215) << QRectF(0, 14.25, 100, 21.5);
}

void BannerTest::coversTheBannerWithTheCentredPicture()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, banner);
    QFETCH(QRectF, expected);

    const QRectF source = bannerSource(picture, banner);
    // A tolerance of 1e-6 absorbs floating error in the divisions while still telling the expected
    // decimals apart.
    const auto near = [](qreal actual, qreal wanted) { return std::abs(actual - wanted) < 1e-6; };
    QVERIFY2(near(source.x(), expected.x()) && near(source.y(), expected.y())
            && near(source.width(), expected.width()) && near(source.height(), expected.height()),
        qPrintable(QStringLiteral("got %1, %2, %3 x %4")
                       .arg(source.x(), 0, 'f', 6)
                       .arg(source.y(), 0, 'f', 6)
                       .arg(source.width(), 0, 'f', 6)
                       .arg(source.height(), 0, 'f', 6)));
}

void BannerTest::roundsEachPatchValueHalfUp_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("expected");

    QTest::newRow("embedded picture") << QSize(1640, 624) << QRect(90, 359, 451, 66);
    // 16.5, 172.5, 82.5 and 31.5: a round-half-to-even would give 16, 172, 82, 32; the right
    // edge is not round(0.33 W) = 99 but 17 + 83.
    QTest::newRow("every value an exact half") << QSize(300, 300) << QRect(17, 173, 83, 32);
    QTest::newRow("halves on odd and even integers")
        << QSize(1100, 1100) << QRect(61, 633, 303, 116);
    // 0.575 x 100 is 57.49999999999999 in double precision.
    QTest::newRow("product just short of a half") << QSize(100, 100) << QRect(6, 57, 28, 11);
    QTest::newRow("narrow and tall") << QSize(20, 500) << QRect(1, 288, 6, 53);
    QTest::newRow("wide and flat") << QSize(700, 60) << QRect(39, 35, 193, 6);
    // A 1 x 1 picture rounds both sizes to zero, so the patch is empty.
    QTest::newRow("one pixel") << QSize(1, 1) << QRect(0, 1, 0, 0);
}

void BannerTest::roundsEachPatchValueHalfUp()
{
    QFETCH(QSize, picture);
    QFETCH(QRect, expected);

    QCOMPARE(bannerPatch(picture), expected);
}

void BannerTest::patchesOnlyTheLetteringStrip()
{
    const YornBanner banner;
    QCOMPARE(banner.image.size(), QSize(1640, 624));
    QCOMPARE(banner.toolTip(), QStringLiteral("YORN"));

    // Both images are converted to RGB32, so pixel() compares colours without alpha or
    // storage-format differences.
    const QImage patched = banner.image.toImage().convertToFormat(QImage::Format_RGB32);
    const QImage original = QImage(QStringLiteral(":/branding/yorn-banner.jpg"))
                                .convertToFormat(QImage::Format_RGB32);
    QCOMPARE(original.size(), patched.size());

    // The patch for the 1640 x 624 picture, the same as the first rounding row.
    const QRect patch(90, 359, 451, 66);
    bool lettering = false;
    for (int y = 0; y < patched.height(); ++y) {
        for (int x = 0; x < patched.width(); ++x) {
            const QPoint point(x, y);
            if (patch.contains(point)) {
                QVERIFY2(patched.pixel(point) == patchColour,
                    qPrintable(QStringLiteral("patch pixel %1, %2").arg(x).arg(y)));
                lettering = lettering || original.pixel(point) != patchColour;
            } else {
                QVERIFY2(patched.pixel(point) == original.pixel(point),
                    qPrintable(QStringLiteral("picture pixel %1, %2").arg(x).arg(y)));
            }
        }
    }
    QVERIFY2(lettering, "the strip had something to hide");

    const QImage again = YornBanner().image.toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY2(again == patched, "every banner patches a fresh copy of the picture, once");
}

void BannerTest::showsTheCroppedPictureUnsmoothed_data()
{
    QTest::addColumn<QSize>("size");

    QTest::newRow("1000 x 215") << QSize(1000, 215);
    QTest::newRow("500 x 215") << QSize(500, 215);
    QTest::newRow("1000 x 285") << QSize(1000, 285);
}

void BannerTest::showsTheCroppedPictureUnsmoothed()
{
    QFETCH(QSize, size);

    YornBanner banner;
    const QImage canvas = rendered(banner, size);
    const QRectF source = bannerSource(banner.image.size(), size);
    // For 1000 x 215 the source is 1640 wide, so scale = 1000 / 1640 ≈ 0.61 banner pixels per
    // picture pixel.
    const qreal scale = size.width() / source.width();
    // The patch is moved into source coordinates and then scaled. For 1000 x 215, its top 359 -
    // 135.7 = 223.3 becomes about 136.2, and its height 66 becomes about 40.2.
    const QRectF patch = QRectF(bannerPatch(banner.image.size())).translated(-source.topLeft());
    const QRectF shown(patch.topLeft() * scale, patch.size() * scale);

    // Two pixels in from the scaled edges, and never in the rounded border.
    const QRect inside
        = QRect(QPoint(int(std::ceil(shown.left())) + 2, int(std::ceil(shown.top())) + 2),
            QPoint(int(std::floor(shown.right())) - 3, int(std::floor(shown.bottom())) - 3))
              .intersected(canvas.rect().adjusted(20, 20, -20, -20));
    // Guards that the sampled area stays large enough to mean something for every size row.
    QVERIFY(inside.width() > 100 && inside.height() > 10);
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            QVERIFY2(canvas.pixel(x, y) == patchColour,
                qPrintable(QStringLiteral("banner pixel %1, %2").arg(x).arg(y)));
        }
    }

    // Unsmoothed scaling only picks picture pixels; blending would make new colours.
    const QImage picture = banner.image.toImage().convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            colours.insert(picture.pixel(x, y));
    }
    // Any canvas pixel inside the 20-pixel margin whose colour never appears in the picture counts
    // as blended.
    int blended = 0;
    for (int y = 20; y < size.height() - 20; ++y) {
        for (int x = 20; x < size.width() - 20; ++x)
            blended += colours.contains(canvas.pixel(x, y)) ? 0 : 1;
    }
    QCOMPARE(blended, 0);
}

void BannerTest::leavesTheCornersAndTheRingUnpainted_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("picture");

    QTest::newRow("1000 x 215, picture") << QSize(1000, 215) << true;
    QTest::newRow("500 x 215, picture") << QSize(500, 215) << true;
    QTest::newRow("1000 x 285, picture") << QSize(1000, 285) << true;
    QTest::newRow("1000 x 215, no picture") << QSize(1000, 215) << false;
    QTest::newRow("500 x 215, no picture") << QSize(500, 215) << false;
}

void BannerTest::leavesTheCornersAndTheRingUnpainted()
{
    QFETCH(QSize, size);
    QFETCH(bool, picture);

    // Held in a pointer so the resource is removed only for the rows without a picture, and
    // restored when the row ends.
    std::unique_ptr<BrandingUnavailable> missing;
    if (!picture)
        missing = std::make_unique<BrandingUnavailable>();
    YornBanner banner;
    QCOMPARE(banner.image.isNull(), !picture);
    const QImage canvas = rendered(banner, size);
    const int right = size.width() - 1;
    const int bottom = size.height() - 1;

    // Every pixel of the outermost rows and columns must stay transparent, on both the picture
    // path and the fallback path.
    for (int x = 0; x <= right; ++x) {
        QVERIFY2(qAlpha(canvas.pixel(x, 0)) == 0 && qAlpha(canvas.pixel(x, bottom)) == 0,
            qPrintable(QStringLiteral("ring column %1").arg(x)));
    }
    for (int y = 0; y <= bottom; ++y) {
        QVERIFY2(qAlpha(canvas.pixel(0, y)) == 0 && qAlpha(canvas.pixel(right, y)) == 0,
            qPrintable(QStringLiteral("ring row %1").arg(y)));
    }

    // Mirrored into each corner: (5, 5) lies wholly outside the radius-18 arc,
    // (7, 7) wholly inside it, (1, 19) on the straight edge.
    const auto corners = {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom)};
    for (const QPoint &corner : corners) {
        // Maps offsets from the top-left corner onto the current corner by mirroring x, y or both.
        const auto at = [&](int x, int y) {
            return canvas.pixel(corner.x() == 0 ? x : right - x, corner.y() == 0 ? y : bottom - y);
        };
        for (int y = 0; y <= 5; ++y) {
            for (int x = 0; x <= 5; ++x)
                QVERIFY2(qAlpha(at(x, y)) == 0,
                    qPrintable(QStringLiteral("corner pixel %1, %2").arg(x).arg(y)));
        }
        // Fully opaque samples show that painting reaches just inside the arc and along both
        // straight edges next to it.
        QCOMPARE(qAlpha(at(7, 7)), 255);
        QCOMPARE(qAlpha(at(1, 19)), 255);
        QCOMPARE(qAlpha(at(19, 1)), 255);
        // Without a picture, the panel itself fills the inside of each corner.
        if (!picture)
            QCOMPARE(at(7, 7), panelColour);
    }
}

void BannerTest::fallsBackToTheBrandWord()
{
    // The resource stays unregistered for this whole test.
    const BrandingUnavailable missing;
    YornBanner banner;
    QVERIFY(banner.image.isNull());
    QCOMPARE(banner.toolTip(), QStringLiteral("Immagine yorn-banner.jpg non trovata"));

    const QImage wide = rendered(banner, QSize(1000, 215));
    const QImage narrow = rendered(banner, QSize(500, 215));
    const QImage tall = rendered(banner, QSize(1000, 285));
    const QRect word = inkBounds(wide);
    QVERIFY(word.isValid());
    QVERIFY(contains(wide, wordColour));
    // A pixel in the top margin, away from the word, shows the panel is filled across the width.
    QCOMPARE(wide.pixel(500, 10), panelColour);

    // Large type, starting at the 25-pixel inset, not centred across the width. A font
    // engine's antialiasing may put the first ink a pixel before the inset.
    QVERIFY2(word.height() > 25, qPrintable(QString::number(word.height())));
    QVERIFY2(word.left() >= 25 - fontEnginePixel && word.left() < 40,
        qPrintable(QString::number(word.left())));
    // Ending before column 500 of a 1000-wide banner shows the word is not centred horizontally.
    QVERIFY(word.right() < 500);
    // Identical bounds at width 500 show the word's position does not depend on the banner width.
    QCOMPARE(inkBounds(narrow), word);

    // Centred in the full height: 70 more pixels move it down by 35.
    QCOMPARE(inkBounds(tall), word.translated(0, 35));
}

void BannerTest::takesTheColumnWidthAndItsMinimumHeight()
{
    AdminWindow window;
    QVBoxLayout *column = nullptr;
    QWidget *page = window.content(QStringLiteral("Dashboard"), column);
    // The QPointer becomes null once the banner is deleted, which the last check relies on.
    QPointer<YornBanner> banner = new YornBanner;
    column->addWidget(banner);
    column->addStretch(1);
    window.showPage(page);
    window.resize(1320, 860);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // YornBanner's meta-object is QWidget's own, so the class declares no Q_OBJECT of its own.
    QCOMPARE(banner->metaObject(), &QWidget::staticMetaObject);
    // Adding the banner to the column reparents it to the column's widget, which ties its lifetime
    // to the page.
    QCOMPARE(banner->parentWidget(), column->parentWidget());
    QCOMPARE(banner->minimumHeight(), 215);
    QCOMPARE(banner->maximumHeight(), 285);
    QCOMPARE(banner->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(banner->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

    // The fixed vertical policy holds the banner at its 215 minimum rather than the 285 maximum.
    // The Expanding horizontal policy makes it follow the column width at both window sizes.
    QTRY_COMPARE(banner->height(), 215);
    QCOMPARE(banner->width(), column->contentsRect().width());
    window.resize(960, 700);
    QTRY_COMPARE(banner->width(), column->contentsRect().width());
    QCOMPARE(banner->height(), 215);

    // Replacing the page deletes it later, taking the banner with it. QTRY lets the event loop run
    // that deletion.
    window.showPage(window.content(QStringLiteral("Altra"), column));
    QTRY_VERIFY2(!banner, "the page owns its banner");
}

YORN_TEST_MAIN(BannerTest)

#include "tst_banner.moc"
