#include "wrappedlabel.h"

#include <QEvent>

WrappedLabel::WrappedLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

int WrappedLabel::heightForWidth(int width) const
{
    // Keyed by the text too: setText() is no virtual, and the translator changes it freely.
    const QString shown = text();
    for (const Measure &measure : measures) {
        if (measure.width == width && measure.text == shown)
            return measure.height;
    }
    const int height = QLabel::heightForWidth(width);
    measures[nextMeasure] = {width, shown, height};
    nextMeasure = (nextMeasure + 1) % measures.size();
    return height;
}

bool WrappedLabel::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
    case QEvent::Polish:
        // What else decides the height: forget every measure.
        measures = {};
        break;
    default:
        break;
    }
    return QLabel::event(event);
}
