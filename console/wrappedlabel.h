#ifndef WRAPPEDLABEL_H
#define WRAPPEDLABEL_H

#include <QLabel>
#include <QList>
#include <QSize>
#include <QString>

// A word-wrapping plain-text label, as the page kit makes them, whose measures are taken once.
// A scroll area asks every label of a long page for its height at two or three widths on each
// pass that changes anything on the page, and a changed text is measured four or five times over
// before its label is placed. Labels that look alike (the same text, font, frame and bounds, as
// the titles and badges repeated on every card, or one label before and after a language
// switch back) share every measure: a page of a thousand alike cards measures each text once.
class WrappedLabel : public QLabel
{
public:
    explicit WrappedLabel(const QString &text, QWidget *parent = nullptr);

    // A label whose measures are wanted soon, and the width its layout is to show it at when that
    // is wider than its hint.
    struct ToMeasure
    {
        const WrappedLabel *label = nullptr;
        int shownWidthAtLeast = 0;
    };

    // Takes the hints of many labels with selectable text, and the heights they are shown at,
    // on every core at once: laying out the texts of a long chat is most of the time its first
    // showing takes. Same measures, taken sooner; labels measured already are left alone.
    static void measureAtOnce(const QList<ToMeasure> &labels);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;
};

#endif
