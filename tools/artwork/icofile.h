#ifndef ICOFILE_H
#define ICOFILE_H

#include <QList>

class QByteArray;
class QImage;

// A Windows icon file whose entries carry PNG data, as Windows Vista and later read it.
// Every image must be square and at most 256 pixels wide.
QByteArray icoFile(const QList<QImage> &images);

#endif // ICOFILE_H
