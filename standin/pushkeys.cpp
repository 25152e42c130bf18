#include "pushkeys.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace {
const char alphabet[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
constexpr int alphabetSize = 64;
} // namespace

QString PushKeys::next()
{
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now <= lastTime) {
        now = lastTime;
        int position = 11;
        while (position >= 0 && randomPart[position] == alphabetSize - 1)
            randomPart[position--] = 0;
        if (position >= 0)
            ++randomPart[position];
    } else {
        for (int &digit : randomPart)
            digit = int(QRandomGenerator::global()->bounded(alphabetSize / 2));
    }
    lastTime = now;

    QString key(20, QLatin1Char('-'));
    qint64 time = now;
    for (int position = 7; position >= 0; --position) {
        key[position] = QLatin1Char(alphabet[time % alphabetSize]);
        time /= alphabetSize;
    }
    for (int position = 0; position < 12; ++position)
        key[8 + position] = QLatin1Char(alphabet[randomPart[position]]);
    return key;
}
