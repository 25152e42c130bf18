#ifndef REPLYRECORD_H
#define REPLYRECORD_H

#include <QCoreApplication>
#include <QEvent>
#include <QNetworkReply>
#include <QObject>
#include <QThread>

// Meets every network reply of the program at its first event and keeps its request's transfer
// time-out and how much of its answer arrived. With a lag it stands for a window busy with other
// work, which takes each piece of an answer that much late while the network layer reads on.
class ReplyRecord : public QObject
{
public:
    explicit ReplyRecord(int lagMilliseconds = 0)
        : lag(lagMilliseconds)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    QList<int> transferTimeouts; // of each reply met, in the order met
    qint64 arrived = 0; // the most any reply met has received

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *reply = qobject_cast<QNetworkReply *>(watched);
        if (!reply || event->type() != QEvent::MetaCall)
            return false;
        if (!reply->property(metProperty).toBool()) {
            reply->setProperty(metProperty, true);
            transferTimeouts.append(reply->request().transferTimeout());
            connect(reply, &QNetworkReply::downloadProgress, this,
                [this](qint64 received, qint64) { arrived = qMax(arrived, received); });
        }
        if (lag > 0)
            QThread::msleep(lag);
        return false;
    }

private:
    static constexpr const char *metProperty = "replyRecordMet";
    int lag;
};

#endif
