#ifndef PALETTE_H
#define PALETTE_H

#include <QColor>

// The console's own theme colours, so the pictures sit on its backgrounds without a seam.
namespace Palette {
inline const QColor window {0x08, 0x1a, 0x34};
inline const QColor sidebar {0x0c, 0x23, 0x43};
inline const QColor accent {0x91, 0xcf, 0xff};
inline const QColor text {0xed, 0xf6, 0xff};
// The console covers the banner's tagline with this colour.
inline const QColor bannerPanel {0x12, 0x29, 0x4e};
} // namespace Palette

#endif // PALETTE_H
