#include "jpegcover.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace {

const int coverQuality = 88;

} // namespace

namespace JpegCover {

QImage read(QImageReader &reader)
{
    // A phone keeps a portrait photo sideways and says so in its orientation tag.
    reader.setAutoTransform(true);
    QImage image;
    if (!reader.read(&image))
        return QImage();
    // Once the profile is gone the numbers are read as sRGB: they have to be sRGB's.
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace::SRgb)
        image.convertToColorSpace(QColorSpace::SRgb);

    // A fresh canvas takes only the pixels: the file's texts and colour profile stay behind.
    QImage pixels(image.size(), QImage::Format_RGB32);
    if (pixels.isNull())
        return QImage();
    pixels.fill(Qt::white);
    QPainter painter(&pixels);
    painter.drawImage(0, 0, image);
    return pixels;
}

Outcome encode(const QByteArray &picture, QByteArray &jpeg)
{
    QBuffer source;
    source.setData(picture);
    source.open(QIODevice::ReadOnly);
    // No format named: the content decides, whatever the file's name says.
    QImageReader reader(&source);
    const QImage pixels = read(reader);
    if (pixels.isNull())
        return Outcome::NotAPicture;

    jpeg.clear();
    QBuffer target(&jpeg);
    target.open(QIODevice::WriteOnly);
    QImageWriter writer(&target, QByteArrayLiteral("jpeg"));
    writer.setQuality(coverQuality);
    if (!writer.write(pixels)) {
        jpeg.clear();
        return Outcome::EncodingFailed;
    }
    return Outcome::Encoded;
}

} // namespace JpegCover
