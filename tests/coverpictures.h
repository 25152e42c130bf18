#ifndef COVERPICTURES_H
#define COVERPICTURES_H

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QPointF>
#include <QSize>
#include <QString>

class QTemporaryDir;

// Picture files made by the tests themselves.
namespace CoverPictures {

// A picture of the size in the format: a colour ramp, so it is no blank canvas.
QByteArray encoded(const QSize &size, const char *format);
QByteArray encoded(const QImage &image, const char *format);
// Vertical bands: each [start, end) column range of `bands` in its colour, white elsewhere.
QImage bands(const QSize &size, const QList<QPair<int, int>> &bands, const QColor &colour);
// The picture followed by bytes that no decoder reads, up to `size` bytes in all.
QByteArray padded(const QByteArray &picture, qint64 size);
// A valid PNG file that declares a picture of the size, with a single row of data.
QByteArray declaredPng(quint32 width, quint32 height);
// Writes the bytes to a file in the folder and returns its path.
QString write(const QTemporaryDir &folder, const QString &name, const QByteArray &bytes);
// The bytes' decoded picture and the format recognised from the content.
QImage decode(const QByteArray &bytes, QByteArray *format = nullptr);

// A colour a picture must show at a point given in fractions of its width and height.
struct Mark
{
    QPointF at;
    QColor colour;
};
using Marks = QList<Mark>;

// The size of every picture of the shown-picture table: shaped like a trip card's cover.
const QSize shownSize(96, 64);
// Adds the columns "picture" (file bytes) and "marks" (what the picture shows upright, in
// sRGB, on white) and a row for each: the eight orientation tags of a JPEG, a PNG with a
// Display P3 profile, and a PNG with transparent and half transparent areas.
void addShownPictureRows();
// Describes how `shown` differs from a picture of the size that shows the marks, each within
// a codec's rounding; empty when it does not.
QString missedMarks(const QImage &shown, const QSize &size, const Marks &marks);

} // namespace CoverPictures

Q_DECLARE_METATYPE(CoverPictures::Marks)

#endif
