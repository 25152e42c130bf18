#include "wrappedlabel.h"

#include <QCoreApplication>
#include <QFont>
#include <QHash>
#include <QHashFunctions>
#include <QMargins>
#include <QStyle>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QTextOption>
#include <QtMath>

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
    int focus = 0;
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
        , focus(label.focusPolicy())
        , dotsPerInch(label.logicalDpiY())
        , wraps(label.wordWrap())
    { }

    bool operator==(const Look &other) const
    {
        return maximumWidth == other.maximumWidth && margin == other.margin
            && indent == other.indent && frameWidth == other.frameWidth
            && alignment == other.alignment && interaction == other.interaction
            && format == other.format && direction == other.direction && focus == other.focus
            && dotsPerInch == other.dotsPerInch && wraps == other.wraps
            && contents == other.contents && minimum == other.minimum && font == other.font
            && text == other.text;
    }
};

// The font's size and weight tell the looks apart well enough; hashing its whole description,
// family names and all, was most of the cost of finding a label's measures.
size_t qHash(const Look &look, size_t seed = 0)
{
    return qHashMulti(seed, look.text, look.font.pixelSize(), look.font.pointSizeF(),
        int(look.font.weight()), look.maximumWidth, look.minimum.width(), look.minimum.height(),
        look.contents.left(), look.contents.top(), look.contents.right(), look.contents.bottom(),
        look.frameWidth, look.alignment, look.interaction);
}

struct Hints
{
    QSize hint;
    QSize minimumHint;
};

struct Measures
{
    Hints hints;
    bool hintsKnown = false;
    std::array<std::pair<int, int>, 4> heights {{{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}};
    std::size_t nextHeight = 0;
};

QHash<Look, Measures> &sharedMeasures()
{
    static QHash<Look, Measures> table = [] {
        // Fonts must not outlive the application that made them.
        qAddPostRoutine([] { sharedMeasures().clear(); });
        return QHash<Look, Measures>();
    }();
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

// A label whose text can be selected measures through the text document it shows, and puts that
// document back to its shown width after each measure: every measure lays the whole text out
// twice, and its hints take ten layouts. The same measures are taken here, as the label takes
// them, on a document made for measuring alone, laid out only at the widths asked for.
class DocumentMeasure
{
public:
    // Without a text the label may have no document at all.
    static bool suits(const QLabel &label)
    {
        return !label.text().isEmpty() && label.textFormat() == Qt::PlainText
            && (label.textInteractionFlags()
                & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard));
    }

    explicit DocumentMeasure(const QLabel &label)
        : label(label)
        , alignment(int(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : 0))
    {
        document.setUndoRedoEnabled(false);
        document.setDefaultFont(label.font());
        QTextOption option;
        option.setAlignment(QFlag(alignment));
        option.setWrapMode(label.wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
        document.setDefaultTextOption(option);
        // Filled before anything asks for its layout, so the text is not laid out in passing.
        document.setPlainText(label.text());
        QTextFrameFormat frame = document.rootFrame()->frameFormat();
        frame.setMargin(0);
        document.rootFrame()->setFrameFormat(frame);
    }

    // The size the label gives for a width; -1 asks for the width the document finds best.
    QSize sizeForWidth(int width) const
    {
        if (label.minimumWidth() > 0)
            width = qMax(width, label.minimumWidth());
        const QMargins contents = label.contentsMargins();
        const QSize contentsMargin(
            contents.left() + contents.right(), contents.top() + contents.bottom());
        int horizontalExtra = 2 * label.margin();
        int verticalExtra = horizontalExtra;
        const int visualAlignment = QStyle::visualAlignment(
            document.defaultTextOption().textDirection(), QFlag(alignment));
        int indent = label.indent();
        if (indent < 0 && label.frameWidth())
            indent = label.fontMetrics().horizontalAdvance(u'x') - label.margin() * 2;
        if (indent > 0) {
            if (visualAlignment & (Qt::AlignLeft | Qt::AlignRight))
                horizontalExtra += indent;
            if (visualAlignment & (Qt::AlignTop | Qt::AlignBottom))
                verticalExtra += indent;
        }
        if (!(alignment & Qt::TextWordWrap))
            document.setTextWidth(-1);
        else if (width >= 0)
            document.setTextWidth(qMax(width - horizontalExtra - contentsMargin.width(), 0));
        else
            document.adjustSize();
        const QSizeF text = document.size();
        const QSize contentsSize(
            qCeil(text.width()) + horizontalExtra, qCeil(text.height()) + verticalExtra);
        return (contentsSize + contentsMargin).expandedTo(label.minimumSize());
    }

    Hints hints() const
    {
        const QSize hint = sizeForWidth(-1);
        QSize minimumHint(
            sizeForWidth(0).width(), qMin(sizeForWidth(QWIDGETSIZE_MAX).height(), hint.height()));
        return {hint, minimumHint};
    }

private:
    const QLabel &label;
    const int alignment;
    mutable QTextDocument document;
};

Hints measuredHints(const QLabel &label)
{
    if (DocumentMeasure::suits(label))
        return DocumentMeasure(label).hints();
    return {label.QLabel::sizeHint(), label.QLabel::minimumSizeHint()};
}

int measuredHeight(const QLabel &label, int width)
{
    if (DocumentMeasure::suits(label))
        return DocumentMeasure(label).sizeForWidth(width).height();
    return label.QLabel::heightForWidth(width);
}

Hints hintsOf(const QLabel &label)
{
    label.ensurePolished();
    const Look look(label);
    if (const Measures *known = measuresOf(look); known && known->hintsKnown)
        return known->hints;
    const Hints taken = measuredHints(label);
    Measures &entry = entryFor(look);
    entry.hints = taken;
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
    const int height = measuredHeight(*this, width);
    Measures &entry = entryFor(look);
    entry.heights[entry.nextHeight] = {width, height};
    entry.nextHeight = (entry.nextHeight + 1) % entry.heights.size();
    return height;
}
