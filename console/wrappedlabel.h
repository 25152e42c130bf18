#ifndef WRAPPEDLABEL_H
#define WRAPPEDLABEL_H

#include <QLabel>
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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;
};

#endif
