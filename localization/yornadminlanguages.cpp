#include "yornadminlanguages.h"

#include "dictionarystate.h"
#include "translationtable.h"

#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStringList>

namespace {

using Dictionary = QHash<QString, QStringList>;

Dictionary buildDictionary()
{
    Dictionary table;
    table.reserve(int(translationTableSize));
    for (std::size_t row = 0; row < translationTableSize; ++row) {
        const TranslationRow &entry = translationTable[row];
        table.insert(QString::fromUtf8(entry.italian),
            {QString::fromUtf8(entry.english), QString::fromUtf8(entry.russian),
                QString::fromUtf8(entry.polish)});
    }
    return table;
}

Q_GLOBAL_STATIC_WITH_ARGS(const Dictionary, dictionary, (buildDictionary()))

bool endsWithSeparator(const QString &key)
{
    return key.endsWith(QLatin1Char(' ')) || key.endsWith(QLatin1Char(':'));
}

int columnOf(const QString &code)
{
    if (code == QStringLiteral("en"))
        return 0;
    if (code == QStringLiteral("ru"))
        return 1;
    if (code == QStringLiteral("pl"))
        return 2;
    return -1;
}

struct SweptText
{
    const char *sourceProperty;
    const char *lastProperty;
    QString shown;
};

void putText(QWidget *widget, const QString &text)
{
    if (auto *button = qobject_cast<QPushButton *>(widget))
        button->setText(text);
    else if (auto *label = qobject_cast<QLabel *>(widget))
        label->setText(text);
    else if (auto *edit = qobject_cast<QLineEdit *>(widget))
        edit->setPlaceholderText(text);
}

bool readShownText(QWidget *widget, SweptText &swept)
{
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        swept = {"yornSourceText", "yornLastText", button->text()};
        return true;
    }
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        swept = {"yornSourceText", "yornLastText", label->text()};
        return true;
    }
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        swept = {"yornSourcePlaceholder", "yornLastPlaceholder", edit->placeholderText()};
        return true;
    }
    return false;
}

} // namespace

bool isDictionaryBuilt()
{
    return dictionary.exists();
}

QString YornAdminLanguages::language()
{
    const QSettings settings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin"));
    return settings.value(QStringLiteral("ui/language"), QStringLiteral("it")).toString();
}

QString YornAdminLanguages::translate(const QString &text)
{
    const QString code = language();
    if (code == QStringLiteral("it"))
        return text;
    const Dictionary &table = *dictionary;
    const int column = columnOf(code);
    if (column < 0)
        return text;

    const auto exact = table.constFind(text);
    if (exact != table.constEnd())
        return exact->value(column, text);

    QString bestKey;
    for (auto row = table.constBegin(); row != table.constEnd(); ++row) {
        const QString &key = row.key();
        if (key.size() > bestKey.size() && text.startsWith(key) && endsWithSeparator(key))
            bestKey = key;
    }
    if (bestKey.isEmpty())
        return text;
    return table.value(bestKey).value(column, bestKey) + text.mid(bestKey.size());
}

void YornAdminLanguages::updateText(QObject *root)
{
    const QList<QWidget *> widgets = root->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        SweptText swept;
        if (!readShownText(widget, swept))
            continue;
        const QVariant source = widget->property(swept.sourceProperty);
        const QString last = widget->property(swept.lastProperty).toString();
        if (!source.isValid() || swept.shown != last)
            widget->setProperty(swept.sourceProperty, swept.shown);
        const QString rendering = translate(widget->property(swept.sourceProperty).toString());
        if (swept.shown != rendering)
            putText(widget, rendering);
        widget->setProperty(swept.lastProperty, rendering);
    }
}
