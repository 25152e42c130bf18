#include "wrappedlabel.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QHashFunctions>
#include <QMargins>
#include <QSet>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QTextLayout>
#include <QTextOption>
#include <QtConcurrent/QtConcurrentMap>
#include <QtMath>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

// What a label's text measures read off it, taken on the label's thread so that the measures can
// be taken on any.
struct TextSetting
{
    QString text;
    QFont font;
    int alignment = 0;
    QSize minimum;
    QMargins contents;
    int margin = 0;
    int indent = 0;

    explicit TextSetting(const QLabel &label)
        : text(label.text())
        , font(label.font())
        , alignment(int(label.alignment()) | (label.wordWrap() ? Qt::TextWordWrap : 0))
        , minimum(label.minimumSize())
        , contents(label.contentsMargins())
        , margin(label.margin())
        , indent(label.indent())
    {
        if (indent < 0 && label.frameWidth())
            indent = label.fontMetrics().horizontalAdvance(u'x') - margin * 2;
    }
};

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

    explicit DocumentMeasure(const TextSetting &setting)
        : alignment(setting.alignment)
        , minimum(setting.minimum)
        , contents(setting.contents)
        , horizontalExtra(2 * setting.margin)
        , verticalExtra(2 * setting.margin)
    {
        document.setUndoRedoEnabled(false);
        document.setDefaultFont(setting.font);
        QTextOption option;
        option.setAlignment(QFlag(alignment));
        option.setWrapMode(
            alignment & Qt::TextWordWrap ? QTextOption::WordWrap : QTextOption::ManualWrap);
        document.setDefaultTextOption(option);
        // Filled before anything asks for its layout, so the text is not laid out in passing.
        document.setPlainText(setting.text);
        QTextFrameFormat frame = document.rootFrame()->frameFormat();
        frame.setMargin(0);
        document.rootFrame()->setFrameFormat(frame);

        const int visualAlignment
            = QStyle::visualAlignment(option.textDirection(), QFlag(alignment));
        if (setting.indent > 0) {
            if (visualAlignment & (Qt::AlignLeft | Qt::AlignRight))
                horizontalExtra += setting.indent;
            if (visualAlignment & (Qt::AlignTop | Qt::AlignBottom))
                verticalExtra += setting.indent;
        }
    }

    // The size the label gives for a width; -1 asks for the width the document finds best.
    QSize sizeForWidth(int width) const
    {
        if (minimum.width() > 0)
            width = qMax(width, minimum.width());
        if (!(alignment & Qt::TextWordWrap))
            document.setTextWidth(-1);
        else if (width >= 0)
            document.setTextWidth(qMax(width - horizontalExtra - contentsWidth(), 0));
        else
            adjustSize();
        return labelSize(document.size());
    }

    Hints hints() const
    {
        const QSize hint = sizeForWidth(-1);
        const int oneLineHeight = oneLinePerParagraphHeight >= 0
            ? labelSize(QSizeF(0, oneLinePerParagraphHeight)).height()
            : sizeForWidth(QWIDGETSIZE_MAX).height();
        return {hint, QSize(sizeForWidth(0).width(), qMin(oneLineHeight, hint.height()))};
    }

private:
    int contentsWidth() const { return contents.left() + contents.right(); }

    QSize labelSize(const QSizeF &text) const
    {
        const QSize contentsSize(
            qCeil(text.width()) + horizontalExtra, qCeil(text.height()) + verticalExtra);
        return (contentsSize + QSize(contentsWidth(), contents.top() + contents.bottom()))
            .expandedTo(minimum);
    }

    // The integer square root that the document's own fitting uses.
    static int squareRoot(uint number)
    {
        auto root = quint64(std::sqrt(double(number)));
        while (root * root > number)
            --root;
        while ((root + 1) * (root + 1) <= number)
            ++root;
        return int(root);
    }

    // QTextDocument::adjustSize, step by step, noting the height when the text keeps to one line
    // per paragraph at the widest width it tries: at any wider width it keeps to them too, so
    // the height of one line per paragraph needs no layout of its own.
    void adjustSize() const
    {
        const int widest = QFontMetrics(document.defaultFont()).horizontalAdvance(u'x') * 80;
        int width = widest;
        document.setTextWidth(width);
        QSizeF size = document.documentLayout()->documentSize();
        oneLinePerParagraphHeight = keepsOneLinePerParagraph() ? size.height() : -1;
        if (size.width() != 0) {
            width = squareRoot(uint(5 * size.height() * size.width() / 3));
            document.setTextWidth(qMin(width, widest));
            size = document.documentLayout()->documentSize();
            if (width * 3 < 5 * size.height()) {
                width = squareRoot(uint(2 * size.height() * size.width()));
                document.setTextWidth(qMin(width, widest));
            }
        }
        document.setTextWidth(document.idealWidth());
    }

    bool keepsOneLinePerParagraph() const
    {
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            if (block.layout()->lineCount() != 1)
                return false;
        }
        return true;
    }

    const int alignment;
    const QSize minimum;
    const QMargins contents;
    int horizontalExtra;
    int verticalExtra;
    mutable QTextDocument document;
    mutable qreal oneLinePerParagraphHeight = -1;
};

// The document of the label measured last, kept for the heights its layout asks for next.
struct LastDocument
{
    std::optional<Look> look;
    std::unique_ptr<DocumentMeasure> measure;
};

LastDocument &lastDocument()
{
    static LastDocument last = [] {
        qAddPostRoutine([] { lastDocument() = LastDocument(); });
        return LastDocument();
    }();
    return last;
}

DocumentMeasure &documentFor(const QLabel &label, const Look &look)
{
    LastDocument &last = lastDocument();
    if (!last.look || !(*last.look == look)) {
        last.measure = std::make_unique<DocumentMeasure>(TextSetting(label));
        last.look = look;
    }
    return *last.measure;
}

Hints measuredHints(const QLabel &label, const Look &look)
{
    if (DocumentMeasure::suits(label))
        return documentFor(label, look).hints();
    return {label.QLabel::sizeHint(), label.QLabel::minimumSizeHint()};
}

int measuredHeight(const QLabel &label, const Look &look, int width)
{
    if (DocumentMeasure::suits(label))
        return documentFor(label, look).sizeForWidth(width).height();
    return label.QLabel::heightForWidth(width);
}

void rememberHints(const Look &look, const Hints &hints)
{
    Measures &entry = entryFor(look);
    entry.hints = hints;
    entry.hintsKnown = true;
}

void rememberHeight(const Look &look, int width, int height)
{
    Measures &entry = entryFor(look);
    entry.heights[entry.nextHeight] = {width, height};
    entry.nextHeight = (entry.nextHeight + 1) % entry.heights.size();
}

Hints hintsOf(const QLabel &label)
{
    label.ensurePolished();
    const Look look(label);
    if (const Measures *known = measuresOf(look); known && known->hintsKnown)
        return known->hints;
    const Hints taken = measuredHints(label, look);
    rememberHints(look, taken);
    return taken;
}

} // namespace

void WrappedLabel::measureAtOnce(const QList<ToMeasure> &labels)
{
    struct Job
    {
        Look look;
        TextSetting setting;
        int shownWidth = 0;
        Hints hints;
        int shownHeight = 0;
    };
    std::vector<Job> jobs;
    QSet<Look> queued;
    for (const ToMeasure &request : labels) {
        const WrappedLabel &label = *request.label;
        label.ensurePolished();
        if (!DocumentMeasure::suits(label))
            continue;
        Look look(label);
        const Measures *known = measuresOf(look);
        if ((known && known->hintsKnown) || queued.contains(look))
            continue;
        queued.insert(look);
        jobs.push_back({std::move(look), TextSetting(label), request.shownWidthAtLeast, {}, 0});
    }
    // A few texts cost less measured as their labels ask for them than spread over threads that
    // each load their own fonts first.
    constexpr std::size_t fewestToSpread = 16;
    if (jobs.size() < fewestToSpread)
        return;

    QtConcurrent::blockingMap(jobs, [](Job &job) {
        const DocumentMeasure document(job.setting);
        job.hints = document.hints();
        job.shownWidth = qMax(job.shownWidth, job.hints.hint.width());
        job.shownHeight = document.sizeForWidth(job.shownWidth).height();
    });
    for (const Job &job : jobs) {
        rememberHints(job.look, job.hints);
        rememberHeight(job.look, job.shownWidth, job.shownHeight);
    }
}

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
    const int height = measuredHeight(*this, look, width);
    rememberHeight(look, width, height);
    return height;
}
