#include "paintingsetup.h"

#include <QByteArray>
#include <QtGlobal>

void preparePainting()
{
    // Before each paint Qt checks every widget that asked for one against all the widgets after
    // it and after each of its ancestors, to leave out what an opaque sibling covers. Laid out by
    // the console's layouts, siblings never overlap, so the check never leaves anything out; on a
    // page of thousands of cards, whose every text a language switch changes, it took a quarter
    // of the switch.
    if (!qEnvironmentVariableIsSet("QT_NO_SUBTRACTOPAQUESIBLINGS"))
        qputenv("QT_NO_SUBTRACTOPAQUESIBLINGS", QByteArrayLiteral("1"));
}
