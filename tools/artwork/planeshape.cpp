#include "planeshape.h"

#include <QList>
#include <QPainterPath>
#include <QPointF>

QPainterPath planeShape()
{
    // One half of the outline from nose to tail; the other half is its mirror image.
    const QList<QPointF> half = {
        {1.00, 0.00},
        {0.92, -0.07},
        {0.22, -0.09},
        {-0.16, -0.82},
        {-0.34, -0.82},
        {-0.14, -0.09},
        {-0.60, -0.08},
        {-0.80, -0.36},
        {-0.93, -0.36},
        {-0.84, 0.00},
    };

    QPainterPath path;
    path.moveTo(half.first());
    for (qsizetype i = 1; i < half.size(); ++i)
        path.lineTo(half.at(i));
    for (qsizetype i = half.size() - 2; i > 0; --i)
        path.lineTo(half.at(i).x(), -half.at(i).y());
    path.closeSubpath();
    return path;
}
