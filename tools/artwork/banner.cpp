/*
 * Renders a fixed-size banner of a dawn sky with sun, clouds and stars, layered mountain ridges,
 * and a sea that reflects the sun, with a flight route from a map pin to a plane and brand
 * lettering on a panel that fades from solid at the left to clear at the right. bannerImage makes
 * an opaque image and calls the paint helpers in a fixed order through one shared QPainter, each
 * drawing over what came before. The panel covers the scene, and the flight, stars, horizon rule
 * and lettering are painted after it so they stay fully visible. The helpers share file-scope
 * geometry: the horizon, the sun centre, the panel's fade bounds and the tagline ink rectangle.
 * Fixed random seeds make each render identical.
 */
#include "banner.h"

#include "palette.h"
#include "planeshape.h"
#include "typeface.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLineF>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QTransform>

namespace {

// Image size in pixels; the horizon is the y where sky meets sea, and sunCentre is shared by the
// sun, dawn glow, star exclusion and sea reflection.
const int width = 1640;
const int height = 624;
const qreal horizon = 452;
const QPointF sunCentre(1236, 322);
// Where the scene starts to show through the flat lettering panel, and where it is fully seen.
const qreal panelSolidUntil = 640;
const qreal panelClearFrom = 1060;
// JPEG blocks that hold tagline ink must lie wholly inside the covered area, or ringing
// around the letters would peek out from under the patch.
const QRect taglineInk = taglineArea.adjusted(6, 9, -13, -9);

// Takes the colour by value, so the palette colour passed in is left as it was.
QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

void paintSky(QPainter &painter)
{
    QLinearGradient sky(0, 0, 0, horizon);
    sky.setColorAt(0.00, Palette::window);
    sky.setColorAt(0.40, QColor(0x10, 0x2f, 0x58));
    sky.setColorAt(0.75, QColor(0x2c, 0x5d, 0x90));
    sky.setColorAt(1.00, QColor(0x7d, 0xac, 0xd4));
    painter.fillRect(QRectF(0, 0, width, horizon + 1), sky);

    // Filled over the whole sky, so past its 520 px radius the glow is transparent and the sky
    // gradient shows unchanged.
    QRadialGradient dawn(sunCentre, 520);
    dawn.setColorAt(0.00, QColor(0xff, 0xdc, 0xae, 190));
    dawn.setColorAt(0.18, QColor(0xf6, 0xb8, 0x8a, 110));
    dawn.setColorAt(0.50, QColor(0xb7, 0x9c, 0xc4, 40));
    dawn.setColorAt(1.00, Qt::transparent);
    painter.fillRect(QRectF(0, 0, width, horizon + 1), dawn);
}

void paintStars(QPainter &painter)
{
    // Stars are painted after the panel, so this box keeps them off the lettering; it reaches 60
    // px past the solid part of the panel.
    const QRectF lettering(0, 150, panelSolidUntil + 60, height);
    // A fixed seed keeps the sky the same on every run.
    QRandomGenerator random(20240611);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 140; ++i) {
        // Stars fall only in the upper 62% of the sky, y below about 280.
        const qreal x = random.bounded(qreal(width));
        const qreal y = random.bounded(horizon * 0.62);
        // A skipped star is not retried, so fewer than 140 may be drawn.
        if (QLineF(QPointF(x, y), sunCentre).length() < 330 || lettering.contains(x, y))
            continue;
        const qreal radius = 0.7 + random.bounded(1.3);
        // Fades with height: at y = 0 the factor is 1, near y = 280 it is about 0.11, then it is
        // scaled by a random 0.4 to 1.0, so the brightest possible star is 220.
        const int alpha = int(220 * (1 - y / (horizon * 0.7)) * (0.4 + random.bounded(0.6)));
        painter.setBrush(withAlpha(Palette::text, qBound(0, alpha, 255)));
        painter.drawEllipse(QPointF(x, y), radius, radius);
    }
}

void paintSun(QPainter &painter)
{
    QRadialGradient halo(sunCentre, 120);
    halo.setColorAt(0.0, QColor(0xff, 0xf3, 0xdc, 220));
    halo.setColorAt(0.35, QColor(0xff, 0xe0, 0xb4, 90));
    halo.setColorAt(1.0, Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(sunCentre, 120, 120);
    painter.setBrush(QColor(0xff, 0xf6, 0xe6));
    painter.drawEllipse(sunCentre, 38, 38);
}

// The puffs are merged into one outline, so the translucent fill does not darken where they
// overlap.
void paintCloud(QPainter &painter, const QPointF &centre, qreal scale, int alpha)
{
    const QList<QRectF> puffs = {
        {-120, -10, 240, 34},
        {-80, -34, 110, 52},
        {-10, -46, 120, 62},
        {70, -22, 90, 40},
    };
    QPainterPath cloud;
    for (const QRectF &puff : puffs) {
        QPainterPath ellipse;
        ellipse.addEllipse(puff);
        cloud = cloud.united(ellipse);
    }

    // A local point p lands at centre + scale * p; the shade spans the union's local top (-46) to
    // bottom (24) in image coordinates, e.g. y 222.9 to 282.4 for centre y 262 at scale 0.85.
    QTransform placement;
    placement.translate(centre.x(), centre.y());
    placement.scale(scale, scale);
    QLinearGradient shade(0, centre.y() - 46 * scale, 0, centre.y() + 24 * scale);
    shade.setColorAt(0, QColor(0xff, 0xf1, 0xe4, alpha));
    shade.setColorAt(1, QColor(0x9b, 0xb8, 0xda, alpha / 2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawPath(placement.map(cloud));
}

// Both control points sit at the midpoint x, so the curve is flat at each given point; the outline
// then drops to 40 px below the horizon, where the sea painted later hides it.
QPainterPath ridge(const QList<QPointF> &points)
{
    QPainterPath path;
    path.moveTo(points.first());
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QPointF previous = points.at(i - 1);
        const QPointF current = points.at(i);
        const qreal middle = (previous.x() + current.x()) / 2;
        path.cubicTo(middle, previous.y(), middle, current.y(), current.x(), current.y());
    }
    path.lineTo(width, horizon + 40);
    path.lineTo(points.first().x(), horizon + 40);
    path.closeSubpath();
    return path;
}

// Three ridges painted back to front, each darker and lower, so the nearest overlaps the others.
void paintMountains(QPainter &painter)
{
    painter.setPen(Qt::NoPen);

    QLinearGradient far(0, 250, 0, horizon);
    far.setColorAt(0, QColor(0x5a, 0x86, 0xb6));
    far.setColorAt(1, QColor(0x8a, 0xaf, 0xd3));
    painter.setBrush(far);
    painter.drawPath(ridge({{560, 420}, {760, 330}, {880, 372}, {1010, 286}, {1150, 360},
        {1330, 300}, {1480, 350}, {1640, 296}}));

    QLinearGradient middle(0, 300, 0, horizon);
    middle.setColorAt(0, QColor(0x2c, 0x58, 0x8a));
    middle.setColorAt(1, QColor(0x3d, 0x6c, 0x9e));
    painter.setBrush(middle);
    painter.drawPath(ridge(
        {{600, 440}, {820, 372}, {960, 402}, {1090, 352}, {1230, 410}, {1420, 366}, {1640, 404}}));

    QLinearGradient near(0, 380, 0, horizon);
    near.setColorAt(0, QColor(0x16, 0x37, 0x63));
    near.setColorAt(1, QColor(0x1b, 0x40, 0x6d));
    painter.setBrush(near);
    painter.drawPath(ridge(
        {{640, 452}, {860, 412}, {1040, 436}, {1200, 420}, {1380, 442}, {1560, 414}, {1640, 428}}));
}

void paintSea(QPainter &painter)
{
    QLinearGradient sea(0, horizon, 0, height);
    sea.setColorAt(0, QColor(0x2a, 0x58, 0x88));
    sea.setColorAt(0.4, QColor(0x16, 0x38, 0x63));
    sea.setColorAt(1, Palette::window);
    painter.fillRect(QRectF(0, horizon, width, height - horizon), sea);

    // The sun's reflection: a soft column with a few glints, wider and fainter towards the viewer.
    QRadialGradient column(QPointF(sunCentre.x(), horizon), 190);
    column.setColorAt(0, QColor(0xff, 0xdc, 0xb0, 120));
    column.setColorAt(1, Qt::transparent);
    // Squashes the circular gradient to 0.55 of its width about the sun's point on the horizon;
    // the doubled rect width keeps the squeezed fill reaching past the glow, e.g. its left edge
    // maps to x ≈ 556.
    painter.save();
    painter.translate(sunCentre.x(), horizon);
    painter.scale(0.55, 1);
    painter.translate(-sunCentre.x(), -horizon);
    painter.fillRect(QRectF(0, horizon, width * 2, height - horizon), column);
    painter.restore();

    QRandomGenerator random(7);
    painter.setPen(Qt::NoPen);
    // Row y grows quadratically: row 14 sits at 607, and row 15 would reach 625, past height - 4 =
    // 620, so it stops there; spread widens by 7 px and alpha drops by 9 per row.
    for (int row = 0; row < 16; ++row) {
        const qreal y = horizon + 8 + row * row * 0.5 + row * 3.5;
        if (y > height - 4)
            break;
        const qreal spread = 16 + row * 7;
        for (int i = 0; i < 2; ++i) {
            const qreal x = sunCentre.x() + (random.bounded(2.0) - 1) * spread;
            const qreal length = 14 + random.bounded(22.0) * (1 + row / 8.0);
            const int alpha = qMax(18, 150 - row * 9);
            painter.setBrush(QColor(0xff, 0xec, 0xd2, alpha));
            painter.drawRoundedRect(QRectF(x - length / 2, y, length, 2 + row * 0.12), 1, 1);
        }
    }
}

// A teardrop with its tip on the given point and a round head 34 px above it; the small ellipse
// added inside cuts a hole under the path's default odd-even fill.
void paintPin(QPainter &painter, const QPointF &tip)
{
    QPainterPath pin;
    pin.moveTo(tip);
    pin.cubicTo(tip.x() - 6, tip.y() - 14, tip.x() - 16, tip.y() - 22, tip.x() - 16, tip.y() - 34);
    pin.arcTo(QRectF(tip.x() - 16, tip.y() - 50, 32, 32), 180, -180);
    pin.cubicTo(tip.x() + 16, tip.y() - 22, tip.x() + 6, tip.y() - 14, tip.x(), tip.y());
    pin.closeSubpath();
    pin.addEllipse(QPointF(tip.x(), tip.y() - 34), 6, 6);

    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(Palette::window, 90));
    painter.drawEllipse(QPointF(tip.x(), tip.y() + 2), 12, 3.5);
    painter.setBrush(Palette::accent);
    painter.drawPath(pin);
}

void paintFlight(QPainter &painter)
{
    const QPointF start(900, 424);
    QPainterPath route;
    route.moveTo(start);
    route.cubicTo(1010, 262, 1250, 172, 1470, 204);

    QPen pen(withAlpha(Palette::text, 215), 4, Qt::CustomDashLine, Qt::RoundCap);
    pen.setDashPattern({3, 3.2});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(route);

    paintPin(painter, start);

    // The plane sits 30 px beyond the route's end, turned to the route's final direction; the
    // angle is negated because rotate turns clockwise on screen while angleAtPercent measures
    // counter-clockwise.
    const QPointF nose = route.pointAtPercent(1);
    QTransform placement;
    placement.translate(nose.x() + 30, nose.y() + 2);
    placement.rotate(-route.angleAtPercent(1));
    placement.scale(34, 34);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(Palette::window, 70));
    // The faint copy offset by (6, 10) is drawn first as a shadow.
    painter.drawPath(placement.map(planeShape()).translated(6, 10));
    painter.setBrush(Palette::text);
    painter.drawPath(placement.map(planeShape()));
}

void paintPanel(QPainter &painter)
{
    // Stops as fractions of the width: 640/1640 ≈ 0.39 still solid, ≈ 0.52 at alpha 200, and
    // 1060/1640 ≈ 0.65 fully clear.
    QLinearGradient panel(0, 0, width, 0);
    panel.setColorAt(0, Palette::bannerPanel);
    panel.setColorAt(panelSolidUntil / width, Palette::bannerPanel);
    panel.setColorAt(
        (panelSolidUntil + panelClearFrom) / 2 / width, withAlpha(Palette::bannerPanel, 200));
    panel.setColorAt(panelClearFrom / width, withAlpha(Palette::bannerPanel, 0));
    painter.fillRect(QRectF(0, 0, width, height), panel);
}

// The sea's horizon carried on into the panel as a rule beneath the lettering.
void paintHorizonLine(QPainter &painter)
{
    const qreal left = taglineInk.left();
    // The rule starts where the tagline's ink starts and fades out where the panel turns clear, 3
    // px tall straddling the horizon.
    QLinearGradient rule(left, 0, panelClearFrom, 0);
    rule.setColorAt(0, Palette::accent);
    rule.setColorAt(0.45, withAlpha(Palette::accent, 120));
    rule.setColorAt(1, withAlpha(Palette::accent, 0));
    painter.fillRect(QRectF(left, horizon - 1, panelClearFrom - left, 3), rule);
}

void paintLettering(QPainter &painter)
{
    const qreal left = taglineInk.left();

    const QFont wordFont = brandFont(196, QFont::ExtraLight, 10);
    const QFontMetricsF wordMetrics(wordFont);
    const QString word = QStringLiteral("YORN");
    painter.setFont(wordFont);
    painter.setPen(Palette::text);
    // Subtracting the first letter's left bearing puts the word's ink, not its pen origin, on the
    // same left edge as the tagline and rule.
    painter.drawText(QPointF(left - wordMetrics.leftBearing(word.front()), 344), word);

    // Largest size whose ink stays inside the covered area.
    const QString tagline = QStringLiteral("GROUP TRIPS · ADMIN");
    const auto taglineFontOf
        = [](int pixelSize) { return brandFont(pixelSize, QFont::Bold, pixelSize / 8.0); };
    // Steps down one pixel at a time from 40 until both the tight ink width and the cap height
    // fit.
    int pixelSize = 40;
    while (QFontMetricsF(taglineFontOf(pixelSize)).tightBoundingRect(tagline).width()
            > taglineInk.width()
        || QFontMetricsF(taglineFontOf(pixelSize)).capHeight() > taglineInk.height()) {
        --pixelSize;
    }
    const QFont taglineFont = taglineFontOf(pixelSize);
    const QFontMetricsF taglineMetrics(taglineFont);
    const QRectF ink = taglineMetrics.tightBoundingRect(tagline);
    // Shifts by the ink's left offset so the ink starts exactly at the box's left edge, and puts
    // the baseline half a cap height below the box's centre so capitals are centred vertically.
    const QPointF origin(
        taglineInk.left() - ink.left(), taglineInk.center().y() + taglineMetrics.capHeight() / 2);
    painter.setFont(taglineFont);
    painter.setPen(Palette::accent);
    painter.drawText(origin, tagline);
}

} // namespace

QImage bannerImage()
{
    // The format has no alpha, so the sky and sea fills painted first must cover every pixel.
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    paintSky(painter);
    paintCloud(painter, QPointF(1340, 262), 0.85, 80);
    paintCloud(painter, QPointF(1030, 196), 0.65, 60);
    paintSun(painter);
    paintMountains(painter);
    paintSea(painter);
    paintPanel(painter);
    paintFlight(painter);
    paintStars(painter);
    paintHorizonLine(painter);
    paintLettering(painter);

    // Ends painting before the image is returned, so all drawing is finished.
    painter.end();
    return image;
}
