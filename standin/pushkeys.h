#ifndef PUSHKEYS_H
#define PUSHKEYS_H

#include <QString>

// Child keys for POST, like the database's own push keys: 20 characters of a 64-character
// alphabet that sorts in code-unit order, 8 for the time in milliseconds and 12 random ones.
// Within one millisecond the random part counts up by one, so every key sorts after the one
// before it, also when the clock stands still or goes back.
class PushKeys
{
public:
    QString next();
    // The next key as if the clock read the given milliseconds since the epoch.
    QString next(qint64 milliseconds);

private:
    qint64 lastTime = -1;
    int randomPart[12] = {};
};

#endif
