#include "jsonfetch.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

FetchedJson fetchJson(const QUrl &url)
{
    QNetworkAccessManager network;
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    FetchedJson fetched;
    if (!QTest::qWaitFor([reply]() { return reply->isFinished(); }, 10000))
        return fetched;
    fetched.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    fetched.body = QJsonDocument::fromJson(reply->readAll()).object();
    return fetched;
}
