#ifndef PLATFORMFONTS_H
#define PLATFORMFONTS_H

// Gives the font family that the console's style sheet and banner name a metric-close stand-in
// where that family is not part of the system.
void mapPlatformFonts();

#endif
