#ifndef JPEGCOVER_H
#define JPEGCOVER_H

#include <QByteArray>

// A trip cover as the bucket receives it: only the pixels of the chosen picture, always as JPEG.
namespace JpegCover {

enum class Outcome { Encoded, NotAPicture, EncodingFailed };

// Decodes `picture` (format recognised from the content) under the framework's image
// allocation limit, so a small file that declares an enormous picture is no picture, and
// encodes it as JPEG into `jpeg`.
Outcome encode(const QByteArray &picture, QByteArray &jpeg);

} // namespace JpegCover

#endif
