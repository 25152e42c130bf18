#ifndef JPEGCOVER_H
#define JPEGCOVER_H

#include <QByteArray>
#include <QImage>

class QImageReader;

// A trip cover as the bucket receives it: only the pixels of the chosen picture, always as JPEG.
namespace JpegCover {

// The largest picture file a cover may come from, and so the most a cover download reads.
const qint64 largestPicture = 10485760;

enum class Outcome { Encoded, NotAPicture, EncodingFailed };

// Decodes the reader's picture as a cover shows it: turned upright as its orientation tag says,
// its colours in sRGB and its transparency flattened onto white, with none of the file's texts
// or colour profile. Null when the picture does not decode.
QImage read(QImageReader &reader);

// Decodes `picture` (format recognised from the content) under the framework's image
// allocation limit, so a small file that declares an enormous picture is no picture, and
// encodes it as JPEG into `jpeg`.
Outcome encode(const QByteArray &picture, QByteArray &jpeg);

} // namespace JpegCover

#endif
