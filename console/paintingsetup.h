#ifndef PAINTINGSETUP_H
#define PAINTINGSETUP_H

// Sets how Qt paints the console's windows; called before the application object is made.
void preparePainting();

#endif
