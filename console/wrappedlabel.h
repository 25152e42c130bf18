#ifndef WRAPPEDLABEL_H
#define WRAPPEDLABEL_H

#include <QLabel>
#include <QString>

// A word-wrapping plain-text label, as the page kit makes them: names, destinations, messages
// and service errors come from outside and show as typed.
class WrappedLabel : public QLabel
{
public:
    explicit WrappedLabel(const QString &text, QWidget *parent = nullptr);
};

#endif
