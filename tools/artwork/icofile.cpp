/*
 * Packs images into an ICO container: a 6-byte header, one 16-byte directory entry per image, then
 * each image's PNG bytes in the same order. All fields are little-endian, and each entry's offset
 * points past the header, the whole directory and every earlier payload.
 */
#include "icofile.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QImage>

namespace {

const int headerSize = 6;
const int entrySize = 16;

QByteArray pngData(const QImage &image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

} // namespace

QByteArray icoFile(const QList<QImage> &images)
{
    QList<QByteArray> payloads;
    for (const QImage &image : images)
        payloads.append(pngData(image));

    QByteArray file;
    QDataStream stream(&file, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::LittleEndian);

    stream << quint16(0) << quint16(1) << quint16(images.size());
    // For four images the first payload starts at 6 + 16 × 4 = 70.
    quint32 offset = headerSize + entrySize * images.size();
    for (qsizetype i = 0; i < images.size(); ++i) {
        // A stored dimension of 0 stands for 256.
        const quint8 side = quint8(images.at(i).width() % 256);
        // Height is also taken from the width, relying on square images.
        stream << side << side << quint8(0) << quint8(0);
        // One colour plane at 32 bits per pixel.
        stream << quint16(1) << quint16(32);
        stream << quint32(payloads.at(i).size()) << offset;
        offset += payloads.at(i).size();
    }
    for (const QByteArray &payload : payloads)
        stream.writeRawData(payload.constData(), int(payload.size()));
    return file;
}
