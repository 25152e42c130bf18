#ifndef LOGO_H
#define LOGO_H

class QImage;

// The sidebar shows this within 200 by 84, so it is drawn at twice that for sharp scaling.
QImage logoImage();

#endif // LOGO_H
