/*
 * Draws the brand banner: the picture is scaled to cover the widget, cropped to its centre and
 * clipped to a rounded frame. At construction a solid strip is painted into the loaded picture
 * once, so every later paint reuses the altered pixmap. If the resource fails to load, the widget
 * instead draws the word YORN on the dark fill, and its tooltip names the missing file.
 * bannerPatch and bannerSource are the geometry that the constructor and paintEvent use.
 */
#include "yornbanner.h"

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSizePolicy>
#include <QString>

#include <algorithm>

// For a 1000 by 800 picture this gives x 55, y 460, width 275 and height 84.
QRect bannerPatch(const QSize &picture)
{
    // qRound takes an exact half up for the non-negative products here.
    const int x = qRound(0.055 * picture.width());
    const int y = qRound(0.575 * picture.height());
    const int width = qRound(0.275 * picture.width());
    const int height = qRound(0.105 * picture.height());
    return QRect(x, y, width, height);
}

QRectF bannerSource(const QSize &picture, const QSize &banner)
{
    const double pictureWidth = picture.width();
    const double pictureHeight = picture.height();
    // The larger ratio makes the picture cover both sides: for a 1000 by 800 picture and a 500 by
    // 250 banner, the scale is 0.5 and the source is (0, 150, 1000, 500).
    const double scale = std::max(banner.height() / pictureHeight, banner.width() / pictureWidth);
    const double width = banner.width() / scale;
    const double height = banner.height() / scale;
    return QRectF((pictureWidth - width) / 2, (pictureHeight - height) / 2, width, height);
}

YornBanner::YornBanner(QWidget *parent)
    : QWidget(parent)
{
    // The width follows the layout, while the height stays between 215 and 285 pixels.
    setMinimumHeight(215);
    setMaximumHeight(285);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    image.load(QStringLiteral(":/branding/yorn-banner.jpg"));
    if (!image.isNull()) {
        const QRect patch = bannerPatch(image.size());
        QLinearGradient gradient(patch.x(), patch.y(), patch.x(), patch.y() + patch.height() - 1);
        gradient.setColorAt(0, QColor(0x12, 0x29, 0x4e));
        gradient.setColorAt(1, QColor(0x12, 0x29, 0x4e));
        // This painter works on the pixmap itself and finishes at the end of the block.
        QPainter painter(&image);
        painter.fillRect(patch, QBrush(gradient));
    }

    setToolTip(image.isNull() ? QStringLiteral("Immagine yorn-banner.jpg non trovata")
                              : QStringLiteral("YORN"));
}

YornBanner::~YornBanner() = default;

void YornBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath shape;
    // The frame is inset by one pixel with 18-pixel corners; clipping to it rounds the fill and
    // the picture alike.
    shape.addRoundedRect(QRectF(1, 1, width() - 2, height() - 2), 18, 18);
    painter.setClipPath(shape);
    painter.fillRect(rect(), QColor(0x12, 0x2b, 0x50));

    if (!image.isNull()) {
        painter.drawPixmap(
            QRectF(0, 0, width(), height()), image, bannerSource(image.size(), size()));
    } else {
        painter.setPen(QColor(0xe7, 0xf4, 0xff));
        // The font family is the one that platformfonts maps to Open Sans outside Windows.
        painter.setFont(QFont(QStringLiteral("Segoe UI"), 44, QFont::Light));
        painter.drawText(
            QRect(25, 0, width() - 50, height()), Qt::AlignVCenter, QStringLiteral("YORN"));
    }
}
