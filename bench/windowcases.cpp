/*
 * Times building the administrator window alone, then building, showing and rendering it once into
 * an image, twenty runs each.
 */
#include "adminwindow.h"
#include "benchmark.h"
#include "cases.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

void runWindowCases()
{
    Benchmark::measure(
        QStringLiteral("window: construction"), 20, 100.0, []() { AdminWindow window; });
    Benchmark::measure(
        QStringLiteral("window: construction, show and first paint"), 20, 250.0, []() {
            AdminWindow window;
            window.show();
            // Lets the events queued by show run before rendering.
            QApplication::processEvents();
            QImage canvas(window.size(), QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&canvas);
            window.render(&painter);
        });
}
