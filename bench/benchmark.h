#ifndef BENCHMARK_H
#define BENCHMARK_H

#include <QList>
#include <QString>

#include <functional>

// Repeated timings printed as minimum and median beside the goal they are held against.
namespace Benchmark {

// Runs `run` `runs` times, timing each run on its own, and prints the figures.
void measure(
    const QString &name, int runs, double goalMilliseconds, const std::function<void()> &run);
// Prints figures timed by the caller (milliseconds per run).
void report(const QString &name, QList<double> milliseconds, double goalMilliseconds);

} // namespace Benchmark

#endif
