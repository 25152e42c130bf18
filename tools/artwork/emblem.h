#ifndef EMBLEM_H
#define EMBLEM_H

class QImage;
class QPainter;
class QRectF;

enum class EmblemDetail { Simple, Full };

// Simple drops the flight path, which turns to noise at a few pixels.
void paintEmblem(QPainter &painter, const QRectF &bounds, EmblemDetail detail);

// A transparent square image holding the emblem, drawn at its own size rather than scaled.
QImage emblemImage(int size);

#endif // EMBLEM_H
