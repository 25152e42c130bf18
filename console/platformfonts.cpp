#include "platformfonts.h"

#include <QFont>
#include <QString>

void mapPlatformFonts()
{
#ifndef Q_OS_WIN
    // Segoe UI ships only with Windows. Without a stand-in the font matcher picks a far wider
    // face and the sidebar's entries are cut off; Open Sans comes close to its widths.
    QFont::insertSubstitution(QStringLiteral("Segoe UI"), QStringLiteral("Open Sans"));
#endif
}
