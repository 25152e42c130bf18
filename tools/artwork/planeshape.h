#ifndef PLANESHAPE_H
#define PLANESHAPE_H

class QPainterPath;

// Top view of an aeroplane, nose towards +x, spanning -1..1 on both axes.
QPainterPath planeShape();

#endif // PLANESHAPE_H
