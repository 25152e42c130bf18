#ifndef TYPEFACE_H
#define TYPEFACE_H

#include <QFont>

// A family every build machine has, so the lettering comes out the same everywhere.
inline const QString brandFamily = QStringLiteral("DejaVu Sans");

inline QFont brandFont(int pixelSize, QFont::Weight weight, qreal letterSpacing = 0)
{
    QFont font(brandFamily);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

#endif // TYPEFACE_H
