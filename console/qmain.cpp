/*
 * Starts the console: the painting setup runs before the application object exists, then the admin
 * window is shown and the event loop runs.
 */
#include "qmain.h"

#include "adminwindow.h"
#include "paintingsetup.h"

#include <QApplication>

int qMain(int argc, char *argv[])
{
    preparePainting();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("YORN Admin"));
    AdminWindow window;
    window.show();
    return QApplication::exec();
}
