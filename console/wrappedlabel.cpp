#include "wrappedlabel.h"

#include <QCoreApplication>
#include <QFont>
#include <QHash>
#include <QHashFunctions>
#include <QMargins>

#include <array>
#include <utility>

namespace {

// Everything a label's measures depend on besides the width asked for.
struct Look
{
    QString text;
    QFont font;
    QMargins contents;
    QSize minimum;
    int maximumWidth = 0;
    int margin = 0;
    int indent = 0;
    int frameWidth = 0;
    int alignment = 0;
    int interaction = 0;
    int format = 0;
    int direction = 0;
    int dotsPerInch = 0;
    bool wraps = false;

    explicit Look(const QLabel &label)
        : text(label.text())
        , font(label.font())
        , contents(label.contentsMargins())
        , minimum(label.minimumSize())
        , maximumWidth(label.maximumWidth())
        , margin(label.margin())
        , indent(label.indent())
        , frameWidth(label.frameWidth())
        , alignment(label.alignment())
        , interaction(label.textInteractionFlags())
        , format(label.textFormat())
        , direction(label.layoutDirection())
        , dotsPerInch(label.logicalDpiY())
        , wraps(label.wordWrap())
    { }

    bool operator==(const Look &other) const
    {
        return maximumWidth == other.maximumWidth && margin == other.margin
            && indent == other.indent && frameWidth == other.frameWidth
            && alignment == other.alignment && interaction == other.interaction
            && format == other.format && direction == other.direction
            && dotsPerInch == other.dotsPerInch && wraps == other.wraps
            && contents == other.contents && minimum == other.minimum && font == other.font
            && text == other.text;
    }
};

size_t qHash(const Look &look, size_t seed = 0)
{
    return qHashMulti(seed, look.text, look.font, look.maximumWidth, look.minimum.width(),
        look.minimum.height(), look.contents.left(), look.contents.top(), look.contents.right(),
        look.contents.bottom(), look.frameWidth, look.alignment, look.interaction);
}

struct Measures
{
    QSize hint;
    QSize minimumHint;
    bool hintsKnown = false;
    std::array<std::pair<int, int>, 4> heights {{{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}};
    std::size_t nextHeight = 0;
};

QHash<Look, Measures> &sharedMeasures()
{
    static QHash<Look, Measures> table;
    // Fonts must not outlive the application that made them.
    static const bool emptiedAtExit = [] {
        qAddPostRoutine([] { table.clear(); });
        return true;
    }();
    Q_UNUSED(emptiedAtExit);
    return table;
}

const Measures *measuresOf(const Look &look)
{
    const auto found = sharedMeasures().constFind(look);
    return found == sharedMeasures().constEnd() ? nullptr : &*found;
}

// Filled only once the label has been measured, so no measure runs while an entry is held.
Measures &entryFor(const Look &look)
{
    // Measures of labels long gone pile up as pages are replaced; start afresh now and then.
    constexpr qsizetype mostLooks = 50000;
    if (sharedMeasures().size() >= mostLooks && !sharedMeasures().contains(look))
        sharedMeasures().clear();
    return sharedMeasures()[look];
}

struct Hints
{
    QSize hint;
    QSize minimumHint;
};

Hints hintsOf(const QLabel &label)
{
    label.ensurePolished();
    const Look look(label);
    if (const Measures *known = measuresOf(look); known && known->hintsKnown)
        return {known->hint, known->minimumHint};
    const Hints taken {label.QLabel::sizeHint(), label.QLabel::minimumSizeHint()};
    Measures &entry = entryFor(look);
    entry.hint = taken.hint;
    entry.minimumHint = taken.minimumHint;
    entry.hintsKnown = true;
    return taken;
}

} // namespace

WrappedLabel::WrappedLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

QSize WrappedLabel::sizeHint() const
{
    return hintsOf(*this).hint;
}

QSize WrappedLabel::minimumSizeHint() const
{
    return hintsOf(*this).minimumHint;
}

int WrappedLabel::heightForWidth(int width) const
{
    const Look look(*this);
    if (const Measures *known = measuresOf(look)) {
        for (const auto &[measuredWidth, height] : known->heights) {
            if (measuredWidth == width)
                return height;
        }
    }
    const int height = QLabel::heightForWidth(width);
    Measures &entry = entryFor(look);
    entry.heights[entry.nextHeight] = {width, height};
    entry.nextHeight = (entry.nextHeight + 1) % entry.heights.size();
    return height;
}
