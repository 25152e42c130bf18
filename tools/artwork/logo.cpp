/*
 * Renders the sidebar logo on the sidebar colour: the full emblem on the left, the word in the
 * brand font beside it, shrunk until it fits, and an accent bar under it.
 */
#include "logo.h"

#include "emblem.h"
#include "palette.h"
#include "typeface.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

QImage logoImage()
{
    const QSize size(400, 168);
    QImage image(size, QImage::Format_RGB32);
    image.fill(Palette::sidebar);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QRectF emblemBounds(14, 14, 140, 140);
    paintEmblem(painter, emblemBounds, EmblemDetail::Full);

    const QString word = QStringLiteral("YORN");
    const qreal wordLeft = emblemBounds.right() + 24;
    const qreal available = size.width() - wordLeft - emblemBounds.left();
    int pixelSize = 90;
    // Starting at 90 pixels, the size drops one pixel at a time until the word's ink ends within
    // 400 - 178 - 14 = 208 pixels, leaving a right margin equal to the emblem's left inset; letter
    // spacing grows with the size.
    while (QFontMetricsF(brandFont(pixelSize, QFont::Bold, pixelSize / 16.0))
               .tightBoundingRect(word)
               .right()
        > available) {
        --pixelSize;
    }
    const QFont wordFont = brandFont(pixelSize, QFont::Bold, pixelSize / 16.0);
    const QFontMetricsF wordMetrics(wordFont);
    // Centres the capital letters on the emblem's middle at y 84, then lifts them 8 pixels.
    const qreal baseline = emblemBounds.center().y() + wordMetrics.capHeight() / 2 - 8;
    painter.setFont(wordFont);
    painter.setPen(Palette::text);
    painter.drawText(QPointF(wordLeft, baseline), word);

    // The advance includes spacing after the last letter, which is removed so the bar, inset 4
    // pixels at each end, matches the lettering.
    const qreal wordWidth = wordMetrics.horizontalAdvance(word) - wordFont.letterSpacing();
    painter.fillRect(QRectF(wordLeft + 4, baseline + 18, wordWidth - 8, 5), Palette::accent);
    painter.end();
    return image;
}
