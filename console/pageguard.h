#ifndef PAGEGUARD_H
#define PAGEGUARD_H

#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

// What a late reply asks before it touches a page: a replaced page is either gone or only
// waiting for the event loop to delete it (which a dialog's own event loop may put off for
// long), and in both cases it must be left alone. A page still being built is not in the
// stack yet: a request that fails at once answers into it, before it is shown.
class PageGuard
{
public:
    PageGuard(const QStackedWidget *pages, QWidget *page)
        : pages(pages)
        , page(page)
    { }

    bool shown() const { return page && (pages->currentWidget() == page || !page->parent()); }

private:
    const QStackedWidget *pages; // lives as long as the window, and so as every reply
    QPointer<QWidget> page;
};

#endif
