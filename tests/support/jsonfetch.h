#ifndef JSONFETCH_H
#define JSONFETCH_H

#include <QJsonObject>
#include <QUrl>

// A plain GET outside the client, for what a person would open by hand: a verification link,
// the list of links a peer has sent.
struct FetchedJson
{
    int status = 0; // 0: no answer
    QJsonObject body;
};

FetchedJson fetchJson(const QUrl &url);

#endif
