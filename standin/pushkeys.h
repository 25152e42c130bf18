#ifndef PUSHKEYS_H
#define PUSHKEYS_H

#include <QString>

// Child keys for POST: 20 characters that sort in the order they were made, like the
// database's own push keys (a time part, then a random part that counts up within one
// millisecond).
class PushKeys
{
public:
    QString next();

private:
    qint64 lastTime = -1;
    int randomPart[12] = {};
};

#endif
