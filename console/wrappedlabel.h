#ifndef WRAPPEDLABEL_H
#define WRAPPEDLABEL_H

#include <QLabel>
#include <QString>

#include <array>

// A word-wrapping plain-text label, as the page kit makes them, that remembers its height for
// the last few widths. A scroll area asks every label of a long page for its height at two or
// three widths on each pass that changes anything on the page; without the memory, one changed
// card of a thousand lays out the text of all of them again.
class WrappedLabel : public QLabel
{
public:
    explicit WrappedLabel(const QString &text, QWidget *parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;

private:
    struct Measure
    {
        int width = -1;
        QString text;
        int height = 0;
    };

    mutable std::array<Measure, 3> measures;
    mutable std::size_t nextMeasure = 0;
};

#endif
