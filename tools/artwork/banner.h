#ifndef BANNER_H
#define BANNER_H

#include <QRect>

class QImage;

// The console covers exactly this rectangle with a flat patch, so the tagline lives inside it.
inline constexpr QRect taglineArea(90, 359, 451, 66);

// The dashboard banner picture, 1640 by 624.
QImage bannerImage();

#endif // BANNER_H
