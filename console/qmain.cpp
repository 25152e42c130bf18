#include "qmain.h"

#include "adminwindow.h"

#include <QApplication>

int qMain(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("YORN Admin"));
    AdminWindow window;
    window.show();
    return QApplication::exec();
}
