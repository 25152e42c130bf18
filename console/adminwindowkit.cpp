#include "adminwindow.h"

#include "recordfield.h"
#include "wrappedlabel.h"

#include <QFrame>
#include <QJsonValue>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

void AdminWindow::emptyList(QLayout *list)
{
    while (QLayoutItem *item = list->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        if (QLayout *row = item->layout())
            emptyList(row);
        delete item;
    }
}

namespace {

// A page body and a card lay out what they hold by height for width. Qt's size hint for either
// measures every text below it once more at the hinted width, a width no text is shown at, only
// for a height that nothing placing them reads: their hints keep Qt's width and take the
// layout's own height.
template<typename Base>
class LaidOutByWidth : public Base
{
public:
    QSize sizeHint() const override
    {
        this->ensurePolished();
        const QLayout *layout = this->layout();
        if (!layout)
            return Base::sizeHint();
        const QMargins margins = this->contentsMargins();
        return layout->sizeHint()
            + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    }
};

} // namespace

QWidget *AdminWindow::content(const QString &title, QVBoxLayout *&column)
{
    auto *page = new QScrollArea;
    page->setWidgetResizable(true);
    page->setFrameShape(QFrame::NoFrame);

    auto *inner = new LaidOutByWidth<QWidget>;
    column = new QVBoxLayout(inner);
    column->setContentsMargins(28, 26, 28, 26);
    column->setSpacing(16);

    auto *heading = new QLabel(title);
    heading->setTextFormat(Qt::PlainText);
    heading->setObjectName(QStringLiteral("heading"));
    column->addWidget(heading);

    page->setWidget(inner);
    return page;
}

QFrame *AdminWindow::card(QVBoxLayout *column)
{
    auto *frame = new LaidOutByWidth<QFrame>;
    frame->setObjectName(QStringLiteral("card"));
    auto *section = new QVBoxLayout(frame);
    section->setContentsMargins(20, 18, 20, 18);
    section->setSpacing(10);
    column->addWidget(frame);
    return frame;
}

QLabel *AdminWindow::label(const QString &text, QLayout *layout)
{
    auto *made = new WrappedLabel(text);
    layout->addWidget(made);
    return made;
}

QPushButton *AdminWindow::button(const QString &text, QLayout *layout, bool primary)
{
    auto *made = new QPushButton(text);
    made->setIcon(actionIcon(text, primary));
    made->setIconSize(QSize(25, 25));
    made->setCursor(Qt::PointingHandCursor);
    made->setMinimumHeight(49);
    if (primary)
        made->setObjectName(QStringLiteral("primary"));
    if (text.contains(QStringLiteral("Elimina"), Qt::CaseInsensitive))
        made->setProperty("danger", true);
    layout->addWidget(made);
    return made;
}

QString field(const QJsonObject &record, const QString &key)
{
    const QJsonValue value = record.value(key);
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 6);
    return QString();
}
