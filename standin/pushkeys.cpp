/*
 * Builds keys of 20 characters. The first 8 are the time in milliseconds as base-64 digits, most
 * significant first. The last 12 are random, and when the clock has not moved past lastTime they
 * are counted up by one instead.
 */
#include "pushkeys.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace {
const char alphabet[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
constexpr int alphabetSize = 64;
constexpr int randomLength = 12;
} // namespace

QString PushKeys::next()
{
    return next(QDateTime::currentMSecsSinceEpoch());
}

QString PushKeys::next(qint64 milliseconds)
{
    qint64 now = milliseconds;
    bool counted = false;
    // The last digit goes up by one, and any trailing run of 63s carries: it becomes 0 while the
    // digit before it rises.
    if (now <= lastTime) {
        now = lastTime;
        int position = randomLength - 1;
        while (position >= 0 && randomPart[position] == alphabetSize - 1)
            randomPart[position--] = 0;
        if (position >= 0) {
            ++randomPart[position];
            counted = true;
        } else {
            // Every random key of this millisecond is used: go on in the next one.
            ++now;
        }
    }
    if (!counted) {
        for (int &digit : randomPart)
            digit = int(QRandomGenerator::global()->bounded(alphabetSize));
    }
    lastTime = now;

    QString key(8 + randomLength, QLatin1Char('-'));
    qint64 time = now;
    for (int position = 7; position >= 0; --position) {
        // Worked example: a time of 64 gives digit 0 ('-') at position 7 and digit 1 ('0') at
        // position 6, so the prefix is "------0-".
        key[position] = QLatin1Char(alphabet[time % alphabetSize]);
        time /= alphabetSize;
    }
    for (int position = 0; position < randomLength; ++position)
        key[8 + position] = QLatin1Char(alphabet[randomPart[position]]);
    return key;
}
