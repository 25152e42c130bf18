/*
 * Declares three static functions: one returns a language string, one maps a text, one takes a
 * root object.
 */
#ifndef YORNADMINLANGUAGES_H
#define YORNADMINLANGUAGES_H

#include <QString>

class QObject;

class YornAdminLanguages
{
public:
    static QString language();
    static QString translate(const QString &text);
    static void updateText(QObject *root);
};

#endif
