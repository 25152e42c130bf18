/*
 * Draws the emblem on a 100-unit square that paintEmblem maps onto any bounds, layering a rounded
 * gradient tile, an optional dashed route ending in a plane, and a Y-shaped stroke. The helpers
 * work in those units and leave the pen and brush changed, so paintEmblem saves and restores the
 * painter around them. emblemImage chooses the detail level from the pixel size.
 */
#include "emblem.h"

#include "palette.h"
#include "planeshape.h"

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTransform>

namespace {

// Side of the drawing space every helper assumes; bounds of 140 pixels scale it by 1.4.
const int unit = 100;

void paintTile(QPainter &painter)
{
    QPainterPath tile;
    // The 3-unit inset keeps the 1.6-wide rim drawn later inside the square.
    tile.addRoundedRect(QRectF(3, 3, 94, 94), 22, 22);

    QLinearGradient fill(0, 0, unit, unit);
    fill.setColorAt(0, QColor(0x1d, 0x56, 0x8a));
    fill.setColorAt(1, Palette::window);
    painter.fillPath(tile, fill);

    QColor glowColour = Palette::accent;
    glowColour.setAlpha(80);
    // Centred near the top-left with radius 62, so that corner is lightened over the diagonal fill
    // and the far corner is not.
    QRadialGradient glow(28, 18, 62);
    glow.setColorAt(0, glowColour);
    glow.setColorAt(1, Qt::transparent);
    painter.fillPath(tile, glow);

    QColor rimColour = Palette::accent;
    rimColour.setAlpha(120);
    painter.setPen(QPen(rimColour, 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tile);
}

void paintFlightPath(QPainter &painter)
{
    QPainterPath route;
    route.moveTo(14, 80);
    route.cubicTo(34, 96, 72, 86, 82, 40);

    QColor routeColour = Palette::accent;
    routeColour.setAlpha(200);
    QPen pen(routeColour, 2.6, Qt::CustomDashLine, Qt::RoundCap);
    pen.setDashPattern({2.2, 2.4});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(route);

    // The plane sits 4 units above the route's end, turned to its final tangent and scaled from
    // the -1..1 shape to 18 units; angleAtPercent counts degrees anticlockwise while rotate turns
    // clockwise with y pointing down, hence the minus.
    const QPointF tip = route.pointAtPercent(1);
    QTransform placement;
    placement.translate(tip.x(), tip.y() - 4);
    placement.rotate(-route.angleAtPercent(1));
    placement.scale(9, 9);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::text);
    painter.drawPath(placement.map(planeShape()));
}

void paintLetter(QPainter &painter, EmblemDetail detail)
{
    QPainterPath letter;
    letter.moveTo(29, 26);
    letter.lineTo(50, 51);
    letter.lineTo(71, 26);
    letter.moveTo(50, 51);
    letter.lineTo(50, 76);

    QLinearGradient ink(0, 20, 0, 80);
    ink.setColorAt(0, QColor(0xf4, 0xfa, 0xff));
    ink.setColorAt(1, Palette::accent);
    // Simple is what emblemImage uses below 64 pixels, where the thicker stroke matters: at 16
    // pixels, 15 units come to 2.4 pixels.
    const qreal width = detail == EmblemDetail::Full ? 12 : 15;
    painter.setPen(QPen(QBrush(ink), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(letter);
}

} // namespace

void paintEmblem(QPainter &painter, const QRectF &bounds, EmblemDetail detail)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(bounds.topLeft());
    // The axes scale independently, so bounds that are not square stretch the emblem.
    painter.scale(bounds.width() / unit, bounds.height() / unit);

    paintTile(painter);
    if (detail == EmblemDetail::Full)
        paintFlightPath(painter);
    paintLetter(painter, detail);

    painter.restore();
}

QImage emblemImage(int size)
{
    // The transparent fill keeps everything outside the rounded tile see-through.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    paintEmblem(
        painter, QRectF(0, 0, size, size), size >= 64 ? EmblemDetail::Full : EmblemDetail::Simple);
    painter.end();
    return image;
}
