#include "jpegcover.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace {

const int coverQuality = 88;

} // namespace

namespace JpegCover {

Outcome encode(const QByteArray &picture, QByteArray &jpeg)
{
    QBuffer source;
    source.setData(picture);
    source.open(QIODevice::ReadOnly);
    // No format named: the content decides, whatever the file's name says.
    QImageReader reader(&source);
    QImage image;
    if (!reader.read(&image))
        return Outcome::NotAPicture;

    // A view of the pixels alone: the file's texts and colour profile stay behind.
    QImage pixels(
        image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format());
    pixels.setColorTable(image.colorTable());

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
