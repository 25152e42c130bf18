#ifndef REPLYWATCH_H
#define REPLYWATCH_H

#include <QEvent>
#include <QNetworkReply>
#include <QObject>

// Installed on the application, counts the network replies whose completion has run: the
// client releases each reply right after its callback. Lets a caller wait for a reply that
// changes nothing on screen.
class ReplyWatch : public QObject
{
public:
    int handled = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::DeferredDelete && qobject_cast<QNetworkReply *>(watched))
            ++handled;
        return false;
    }
};

#endif
