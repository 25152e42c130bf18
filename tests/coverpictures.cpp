#include "coverpictures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray chunk(const QByteArray &type, const QByteArray &data)
{
    return bigEndian(quint32(data.size())) + type + data + bigEndian(crc32(type + data));
}

// Four corners of four colours on white, so every turn and mirror shows, and between them a band
// along the top edge and another along the bottom, which a picture stretched to the cover's shape
// pushes out of it. Every area is whole blocks of the JPEG codec, so none blurs into another.
QImage markedCorners()
{
    QImage image(CoverPictures::shownSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QSize quarter(32, 32);
    painter.fillRect(QRect(QPoint(0, 0), quarter), Qt::red);
    painter.fillRect(QRect(QPoint(64, 0), quarter), Qt::green);
    painter.fillRect(QRect(QPoint(0, 32), quarter), Qt::blue);
    painter.fillRect(QRect(QPoint(64, 32), quarter), Qt::black);
    const QSize band(32, 16);
    painter.fillRect(QRect(QPoint(32, 0), band), Qt::cyan);
    painter.fillRect(QRect(QPoint(32, 48), band), Qt::magenta);
    return image;
}

// The point of the upright picture (width w, height h) that a picture stored with the EXIF
// orientation holds at (x, y).
QPoint uprightPoint(int orientation, int x, int y, int w, int h)
{
    switch (orientation) {
    case 2: // mirrored
        return {w - 1 - x, y};
    case 3: // upside down
        return {w - 1 - x, h - 1 - y};
    case 4: // mirrored upside down
        return {x, h - 1 - y};
    case 5: // transposed
        return {y, x};
    case 6: // to be turned a quarter clockwise
        return {w - 1 - y, x};
    case 7: // transversed
        return {w - 1 - y, h - 1 - x};
    case 8: // to be turned a quarter anticlockwise
        return {y, h - 1 - x};
    default:
        return {x, y};
    }
}

// An APP1 segment with a big-endian Exif block whose only entry is the orientation.
QByteArray exifSegment(int orientation)
{
    const char tiff[] = {'M', 'M', 0, 0x2a, 0, 0, 0, 8, // header, first directory at 8
        0, 1, // one entry
        0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, char(orientation), 0, 0, // orientation, one short
        0, 0, 0, 0}; // no next directory
    const QByteArray data = QByteArray("Exif\0\0", 6) + QByteArray(tiff, sizeof tiff);
    QByteArray length(2, Qt::Uninitialized);
    qToBigEndian(quint16(data.size() + 2), length.data());
    return QByteArray("\xff\xe1", 2) + length + data;
}

// The upright picture stored the way the orientation tag says, as a JPEG file carrying it.
QByteArray orientedJpeg(const QImage &upright, int orientation)
{
    const QSize size = orientation >= 5 ? upright.size().transposed() : upright.size();
    QImage stored(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            stored.setPixel(x, y,
                upright.pixel(uprightPoint(orientation, x, y, upright.width(), upright.height())));
    }
    const QByteArray jpeg = CoverPictures::encoded(stored, "jpeg");
    // Right behind the start of image marker, where cameras put it.
    return jpeg.left(2) + exifSegment(orientation) + jpeg.mid(2);
}

} // namespace

namespace CoverPictures {

QByteArray encoded(const QSize &size, const char *format)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), 128));
    }
    return encoded(image, format);
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.write(image);
    return bytes;
}

QImage bands(const QSize &size, const QList<QPair<int, int>> &bands, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (const auto &band : bands)
        painter.fillRect(band.first, 0, band.second - band.first, size.height(), colour);
    return image;
}

QByteArray padded(const QByteArray &picture, qint64 size)
{
    return picture + QByteArray(size - picture.size(), '\0');
}

QByteArray declaredPng(quint32 width, quint32 height)
{
    // 8-bit RGBA; one filtered row of data is all the file carries.
    const QByteArray header
        = bigEndian(width) + bigEndian(height) + QByteArray("\x08\x06\0\0\0", 5);
    const QByteArray row = QByteArray(1 + 4 * 16, '\0');
    const QByteArray stream = qCompress(row).mid(4); // zlib stream without Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", stream)
        + chunk("IEND", QByteArray());
}

QString write(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

QImage decode(const QByteArray &bytes, QByteArray *format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (format)
        *format = reader.format();
    return reader.read();
}

void addShownPictureRows()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<Marks>("marks");

    // The middle of each area, then the picture's edges and the corners' inner edges: turned
    // and not stretched, each sits where it sat in the upright picture.
    const Marks corners {{{1.0 / 6, 0.25}, Qt::red}, {{5.0 / 6, 0.25}, Qt::green},
        {{1.0 / 6, 0.75}, Qt::blue}, {{5.0 / 6, 0.75}, Qt::black}, {{0.5, 0.5}, Qt::white},
        {{0.5, 0.04}, Qt::cyan}, {{0.5, 0.96}, Qt::magenta}, {{0.3, 0.25}, Qt::red},
        {{0.7, 0.75}, Qt::black}, {{0.5, 0.3}, Qt::white}, {{0.5, 0.7}, Qt::white}};
    const QImage upright = markedCorners();
    for (int orientation = 1; orientation <= 8; ++orientation) {
        QTest::addRow("orientation %d", orientation)
            << orientedJpeg(upright, orientation) << corners;
    }

    // sRGB's pure green in Display P3's numbers.
    QImage wideGamut(shownSize, QImage::Format_RGB32);
    wideGamut.fill(qRgb(117, 251, 76));
    wideGamut.setColorSpace(QColorSpace::DisplayP3);
    QTest::newRow("Display P3 profile") << encoded(
        wideGamut, "png") << Marks {{{0.25, 0.25}, Qt::green}, {{0.75, 0.75}, Qt::green}};

    // Left half clear, right half red at half opacity; black under both.
    QImage transparent(shownSize, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    QPainter painter(&transparent);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(QPoint(shownSize.width() / 2, 0), shownSize), QColor(255, 0, 0, 128));
    painter.end();
    QTest::newRow("transparent areas") << encoded(transparent,
        "png") << Marks {{{0.25, 0.5}, Qt::white}, {{0.75, 0.5}, QColor(255, 127, 127)}};
}

QString missedMarks(const QImage &shown, const QSize &size, const Marks &marks)
{
    if (shown.size() != size)
        return QStringLiteral("%1 by %2, not %3 by %4")
            .arg(shown.width())
            .arg(shown.height())
            .arg(size.width())
            .arg(size.height());
    // JPEG's rounding and smooth scaling stay well inside this.
    const auto near = [](int one, int other) { return qAbs(one - other) <= 24; };
    QStringList missed;
    for (const Mark &mark : marks) {
        const QPoint point(int(mark.at.x() * shown.width()), int(mark.at.y() * shown.height()));
        const QColor colour = shown.pixelColor(point);
        if (!near(colour.red(), mark.colour.red()) || !near(colour.green(), mark.colour.green())
            || !near(colour.blue(), mark.colour.blue()) || colour.alpha() != 255)
            missed.append(
                QStringLiteral("%1, %2 is %3, not %4")
                    .arg(point.x())
                    .arg(point.y())
                    .arg(colour.name(QColor::HexArgb), mark.colour.name(QColor::HexArgb)));
    }
    return missed.join(QStringLiteral("; "));
}

} // namespace CoverPictures
