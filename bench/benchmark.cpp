/*
 * Times repeated runs and prints, for each case, its fastest and median run beside the goal.
 * Output is flushed at once, so each line appears while later cases are still running.
 */
#include "benchmark.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace Benchmark {

void measure(
    const QString &name, int runs, double goalMilliseconds, const std::function<void()> &run)
{
    QList<double> milliseconds;
    milliseconds.reserve(runs);
    QElapsedTimer timer;
    for (int index = 0; index < runs; ++index) {
        timer.start();
        run();
        milliseconds.append(timer.nsecsElapsed() / 1e6);
    }
    report(name, milliseconds, goalMilliseconds);
}

void report(const QString &name, QList<double> milliseconds, double goalMilliseconds)
{
    if (milliseconds.isEmpty())
        return;
    std::sort(milliseconds.begin(), milliseconds.end());
    const double minimum = milliseconds.first();
    // With an even count this takes the upper of the two middle values: of 30 sorted runs it takes
    // index 15, the sixteenth.
    const double median = milliseconds.at(milliseconds.size() / 2);
    std::printf("%-64s min %10.4f ms  median %10.4f ms  goal < %9.3f ms  %s\n", qPrintable(name),
        minimum, median, goalMilliseconds, median < goalMilliseconds ? "met" : "MISSED");
    std::fflush(stdout);
}

} // namespace Benchmark
