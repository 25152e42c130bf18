#include "yornadminlanguages.h"

#include "dictionarystate.h"
#include "translationtable.h"

#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStringList>

#include <algorithm>

namespace {

using Dictionary = QHash<QString, QStringList>;

struct PrefixRow
{
    QString key;
    QStringList renderings;
};

// The table, and its prefix rows grouped by the first code unit of their key: the sweep runs
// every 200 milliseconds over every text of the window, and most texts have no row, so a text
// is held only against the prefix rows that can begin it.
struct Translations
{
    Dictionary dictionary;
    qsizetype longestKey = 0;
    QHash<char16_t, QList<PrefixRow>> prefixRows;
};

bool endsWithSeparator(const QString &key)
{
    return key.endsWith(QLatin1Char(' ')) || key.endsWith(QLatin1Char(':'));
}

Translations buildTranslations()
{
    Translations table;
    table.dictionary.reserve(int(translationTableSize));
    for (std::size_t row = 0; row < translationTableSize; ++row) {
        const TranslationRow &entry = translationTable[row];
        const QString key = QString::fromUtf8(entry.italian);
        const QStringList renderings = {QString::fromUtf8(entry.english),
            QString::fromUtf8(entry.russian), QString::fromUtf8(entry.polish)};
        table.dictionary.insert(key, renderings);
        table.longestKey = std::max(table.longestKey, key.size());
        if (endsWithSeparator(key))
            table.prefixRows[key.front().unicode()].append({key, renderings});
    }
    return table;
}

Q_GLOBAL_STATIC_WITH_ARGS(const Translations, translations, (buildTranslations()))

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

// What one language code asks of the table; worked out once per sweep, not once per text.
struct Target
{
    const Translations *table = nullptr; // none for Italian
    int column = -1; // none for a code that the table has no column for
};

Target targetOf(const QString &code)
{
    if (code == QStringLiteral("it"))
        return {};
    return {translations(), columnOf(code)};
}

QString render(const QString &text, const Target &target)
{
    if (!target.table || target.column < 0)
        return text;

    // A text longer than every key, such as a chat message, is not hashed for nothing.
    if (text.size() <= target.table->longestKey) {
        const auto exact = target.table->dictionary.constFind(text);
        if (exact != target.table->dictionary.constEnd())
            return exact->value(target.column, text);
    }

    if (text.isEmpty())
        return text;
    const auto candidates = target.table->prefixRows.constFind(text.front().unicode());
    if (candidates == target.table->prefixRows.constEnd())
        return text;
    const PrefixRow *best = nullptr;
    for (const PrefixRow &row : *candidates) {
        if ((!best || row.key.size() > best->key.size()) && text.startsWith(row.key))
            best = &row;
    }
    if (!best)
        return text;
    QString rendering = best->renderings.value(target.column, best->key);
    rendering.append(QStringView(text).mid(best->key.size()));
    return rendering;
}

enum class Kind { Button, Label, LineEdit, Other };

// The first of push button, label and line edit that the widget is, found in one walk up its
// class chain rather than one cast for each.
Kind kindOf(const QWidget *widget)
{
    for (const QMetaObject *type = widget->metaObject(); type; type = type->superClass()) {
        if (type == &QPushButton::staticMetaObject)
            return Kind::Button;
        if (type == &QLabel::staticMetaObject)
            return Kind::Label;
        if (type == &QLineEdit::staticMetaObject)
            return Kind::LineEdit;
        if (type == &QWidget::staticMetaObject)
            return Kind::Other;
    }
    return Kind::Other;
}

struct SweptText
{
    const char *sourceProperty;
    const char *lastProperty;
    QString shown;
};

const char sourceText[] = "yornSourceText";
const char lastText[] = "yornLastText";
const char sourcePlaceholder[] = "yornSourcePlaceholder";
const char lastPlaceholder[] = "yornLastPlaceholder";

SweptText shownText(QWidget *widget, Kind kind)
{
    switch (kind) {
    case Kind::Button:
        return {sourceText, lastText, static_cast<QPushButton *>(widget)->text()};
    case Kind::Label:
        return {sourceText, lastText, static_cast<QLabel *>(widget)->text()};
    case Kind::LineEdit:
        return {sourcePlaceholder, lastPlaceholder,
            static_cast<QLineEdit *>(widget)->placeholderText()};
    case Kind::Other:
        break;
    }
    return {};
}

void putText(QWidget *widget, Kind kind, const QString &text)
{
    switch (kind) {
    case Kind::Button:
        static_cast<QPushButton *>(widget)->setText(text);
        break;
    case Kind::Label:
        static_cast<QLabel *>(widget)->setText(text);
        break;
    case Kind::LineEdit:
        static_cast<QLineEdit *>(widget)->setPlaceholderText(text);
        break;
    case Kind::Other:
        break;
    }
}

// Every widget below the parent in child order, each followed by its own descendants. Only a
// widget can be the parent of a widget, so the walk need not enter layouts, timers and the like.
void collectWidgets(const QObject *parent, QList<QWidget *> &widgets)
{
    for (QObject *child : parent->children()) {
        if (child->isWidgetType()) {
            widgets.append(static_cast<QWidget *>(child));
            collectWidgets(child, widgets);
        }
    }
}

// The texts that a quiet pass compares are mostly copies of one another, sharing their data:
// those are equal without reading them through, which matters for long texts.
bool sameText(const QString &one, const QString &other)
{
    return (one.constData() == other.constData() && one.size() == other.size()) || one == other;
}

// What the last pass that visited a widget left in its last-text property, and for which
// language: reading a dynamic property looks its name up among every property of the class
// first, which is most of what a quiet pass would cost. Only the sweep writes these properties,
// so a widget that still shows what it was left with, in the same language, needs no reading.
struct Visit
{
    const Translations *table;
    int column;
    QString last;
    QString source; // what the pass left in the source-text property
    // Null once the visited widget is gone: one made since at its address is not the visited one.
    QPointer<const QWidget> widget;
};

QHash<const QWidget *, Visit> &visits()
{
    static QHash<const QWidget *, Visit> recorded;
    return recorded;
}

// The last visit of this very widget, if it had one.
const Visit *visitOf(const QWidget *widget)
{
    const auto visit = visits().constFind(widget);
    return visit != visits().constEnd() && visit->widget == widget ? &*visit : nullptr;
}

} // namespace

bool isDictionaryBuilt()
{
    return translations.exists();
}

QString YornAdminLanguages::language()
{
    const QSettings settings(QStringLiteral("YORN"), QStringLiteral("YORNAdmin"));
    return settings.value(QStringLiteral("ui/language"), QStringLiteral("it")).toString();
}

QString YornAdminLanguages::translate(const QString &text)
{
    return render(text, targetOf(language()));
}

void YornAdminLanguages::updateText(QObject *root)
{
    // One read of the stored language serves the whole pass.
    const Target target = targetOf(language());
    QList<QWidget *> widgets;
    collectWidgets(root, widgets);
    // Records of widgets that are gone pile up as pages are replaced; start afresh now and then.
    if (visits().size() > 2 * widgets.size() + 1000)
        visits().clear();
    for (QWidget *widget : std::as_const(widgets)) {
        const Kind kind = kindOf(widget);
        if (kind == Kind::Other)
            continue;
        const SweptText swept = shownText(widget, kind);
        const Visit *visit = visitOf(widget);
        if (visit && visit->table == target.table && visit->column == target.column
            && sameText(visit->last, swept.shown))
            continue;
        // A widget visited before holds in its properties what the visit left there.
        const QVariant lastValue
            = visit ? QVariant(visit->last) : widget->property(swept.lastProperty);
        const QString last = lastValue.toString();
        const QVariant sourceValue
            = visit ? QVariant(visit->source) : widget->property(swept.sourceProperty);
        QString source = sourceValue.toString();
        if (!sourceValue.isValid() || !sameText(swept.shown, last)) {
            source = swept.shown;
            widget->setProperty(swept.sourceProperty, source);
        }
        const QString rendering = render(source, target);
        if (!sameText(swept.shown, rendering))
            putText(widget, kind, rendering);
        // Storing an equal text again would change nothing: a quiet pass writes nothing.
        if (!lastValue.isValid() || !sameText(last, rendering))
            widget->setProperty(swept.lastProperty, rendering);
        visits().insert(widget, {target.table, target.column, rendering, source, widget});
    }
}
