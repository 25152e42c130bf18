#include "testenvironment.h"
#include "wrappedlabel.h"

#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// What a layout reads off a label: its hints and its heights at a few widths.
struct Measures
{
    QSize hint;
    QSize minimumHint;
    QList<int> heights;

    bool operator==(const Measures &other) const
    {
        return hint == other.hint && minimumHint == other.minimumHint && heights == other.heights;
    }
};

// Fewer widths than a label remembers, asked for again with no layout pass in between, so a
// stale measure would be met again.
Measures measure(const QLabel *label)
{
    Measures measures {label->sizeHint(), label->minimumSizeHint(), {}};
    for (int width : {40, 120})
        measures.heights.append(label->heightForWidth(width));
    return measures;
}

struct SelectableText
{
    const char *name;
    QString text;
    QString look; // a style sheet of the label's own
};

QList<SelectableText> selectableTexts()
{
    QString longRun;
    for (int part = 0; part < 12; ++part)
        longRun += QString(80, QLatin1Char('x')) + QChar(0x200b);
    QString long5000;
    while (long5000.size() < 5000)
        long5000 += QStringLiteral("parola ") + QString::number(long5000.size()) + QLatin1Char(' ');
    const QString sentence = QStringLiteral("Ci vediamo alle 8 davanti alla stazione di Parma, "
                                            "portate i documenti e una giacca per la sera.");
    return {
        {"empty", QString(), QString()},
        {"one word", QStringLiteral("ok"), QString()},
        {"sentence", sentence, QString()},
        {"paragraphs", QStringLiteral("Primo.\n\nSecondo paragrafo, più lungo del primo."),
            QString()},
        {"break points in a long run", longRun, QString()},
        {"5,000 characters", long5000, QString()},
        {"cyrillic and emoji",
            QStringLiteral(
                "Встречаемся у вокзала в восемь 🚆✈️ не "
                "опаздывайте"),
            QString()},
        {"right to left", QStringLiteral("שלום לכולם, נתראה בתחנה בשמונה"), QString()},
        {"padded, larger font", sentence, QStringLiteral("padding:7px 11px;font-size:17px;")},
        {"bordered", sentence, QStringLiteral("border:3px solid red;")},
    };
}

QLabel *plainSelectable(const QString &text, const QString &look)
{
    auto *plain = new QLabel(text);
    plain->setWordWrap(true);
    plain->setTextFormat(Qt::PlainText);
    plain->setTextInteractionFlags(Qt::TextSelectableByMouse);
    plain->setStyleSheet(look);
    return plain;
}

WrappedLabel *wrappedSelectable(const QString &text, const QString &look)
{
    auto *wrapped = new WrappedLabel(text);
    wrapped->setTextInteractionFlags(Qt::TextSelectableByMouse);
    wrapped->setStyleSheet(look);
    return wrapped;
}

const QList<int> askedWidths {0, 1, 37, 120, 333, 700, 2000, QWIDGETSIZE_MAX};

} // namespace

// The remembered measures must be the measures a plain label gives for the same text, width,
// font and style, however those changed in between, and whatever another label that looked the
// same a moment ago has been through.
class WrappedLabelTest : public QObject
{
    Q_OBJECT

private slots:
    void measuresAsAPlainLabel_data();
    void measuresAsAPlainLabel();
    void measuresSelectableTextAsAPlainLabel_data();
    void measuresSelectableTextAsAPlainLabel();
    void measuresManyAtOnceAsPlainLabels();
};

void WrappedLabelTest::measuresAsAPlainLabel_data()
{
    QTest::addColumn<QString>("change"); // what happens between the two rounds of measures
    QTest::addColumn<bool>("moves"); // whether that change moves the plain label's measures

    QTest::newRow("nothing") << QString() << false;
    QTest::newRow("longer text") << QStringLiteral("text") << true;
    QTest::newRow("larger font") << QStringLiteral("font") << true;
    QTest::newRow("style sheet padding") << QStringLiteral("style") << true;
    QTest::newRow("object name the style selects") << QStringLiteral("name") << true;
    QTest::newRow("narrower maximum") << QStringLiteral("maximum") << true;
    QTest::newRow("margin") << QStringLiteral("margin") << true;
    QTest::newRow("taller minimum") << QStringLiteral("minimum") << true;
    QTest::newRow("selectable text") << QStringLiteral("selectable") << false;
}

void WrappedLabelTest::measuresAsAPlainLabel()
{
    QFETCH(QString, change);
    QFETCH(bool, moves);
    QWidget window;
    window.setStyleSheet(QStringLiteral("QLabel#wide{padding:30px;font-size:20pt;}"));
    auto *column = new QVBoxLayout(&window);
    const QString text = QStringLiteral("Prenotazione per Lisbona e Sintra");
    auto *changing = new WrappedLabel(text);
    // Looks as the changing label did before the change, and keeps that look.
    auto *alike = new WrappedLabel(text);
    column->addWidget(changing);
    column->addWidget(alike);
    window.show();

    const auto plainTwin = [&column](const QString &shown) {
        auto *plain = new QLabel(shown);
        plain->setWordWrap(true);
        plain->setTextFormat(Qt::PlainText);
        column->addWidget(plain);
        plain->ensurePolished();
        return plain;
    };
    const Measures before = measure(plainTwin(text));
    QCOMPARE(measure(changing), before);
    QCOMPARE(measure(alike), before);

    const QString longer = QStringLiteral("Stato confermato e salvato nel database, con una "
                                          "notifica nella casella del viaggiatore.");
    const auto apply = [&](QLabel *label) {
        if (change == QStringLiteral("text")) {
            label->setText(longer);
        } else if (change == QStringLiteral("font")) {
            QFont larger = label->font();
            larger.setPointSize(larger.pointSize() * 2);
            label->setFont(larger);
        } else if (change == QStringLiteral("style")) {
            label->setStyleSheet(QStringLiteral("padding:25px;"));
        } else if (change == QStringLiteral("name")) {
            label->setObjectName(QStringLiteral("wide"));
            label->style()->unpolish(label);
            label->style()->polish(label);
        } else if (change == QStringLiteral("maximum")) {
            label->setMaximumWidth(90);
        } else if (change == QStringLiteral("margin")) {
            label->setMargin(12);
        } else if (change == QStringLiteral("minimum")) {
            label->setMinimumHeight(300);
        } else if (change == QStringLiteral("selectable")) {
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
    };
    apply(changing);
    // A plain label that went through the same change without being measured before it.
    QLabel *fresh = plainTwin(text);
    apply(fresh);
    const Measures after = measure(fresh);
    QCOMPARE(measure(changing), after);
    QCOMPARE(measure(alike), before);
    // A change that moves the measures would show a stale one.
    QCOMPARE(!(after == before), moves);
}

void WrappedLabelTest::measuresSelectableTextAsAPlainLabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("look");
    for (const SelectableText &row : selectableTexts())
        QTest::newRow(row.name) << row.text << row.look;
}

// A label with selectable text measures through a text document; a wrapped one takes the same
// measures its own way.
void WrappedLabelTest::measuresSelectableTextAsAPlainLabel()
{
    QFETCH(QString, text);
    QFETCH(QString, look);
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    WrappedLabel *wrapped = wrappedSelectable(text, look);
    QLabel *plain = plainSelectable(text, look);
    column->addWidget(wrapped);
    column->addWidget(plain);
    window.show();

    QCOMPARE(wrapped->sizeHint(), plain->sizeHint());
    QCOMPARE(wrapped->minimumSizeHint(), plain->minimumSizeHint());
    for (int width : askedWidths)
        QCOMPARE(wrapped->heightForWidth(width), plain->heightForWidth(width));
}

// Measured together, on other threads than the labels' own, many texts get the measures each of
// them gets alone: the hints, the height at the width given as shown, and at any other width.
void WrappedLabelTest::measuresManyAtOnceAsPlainLabels()
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    QList<QPair<WrappedLabel *, QLabel *>> twins;
    QList<WrappedLabel::ToMeasure> together;
    // Texts no other case measured, so that none is known before.
    for (int round = 0; round < 3; ++round) {
        for (const SelectableText &row : selectableTexts()) {
            const QString text = row.text + QStringLiteral(" %1").arg(round);
            WrappedLabel *wrapped = wrappedSelectable(text, row.look);
            QLabel *plain = plainSelectable(text, row.look);
            column->addWidget(wrapped);
            column->addWidget(plain);
            twins.append({wrapped, plain});
            together.append({wrapped, round * 150});
        }
    }
    // Not shown: a window's layout would ask the labels one by one first.
    WrappedLabel::measureAtOnce(together);

    for (const auto &[wrapped, plain] : std::as_const(twins)) {
        const QString text = plain->text().left(40);
        QCOMPARE(wrapped->sizeHint(), plain->sizeHint());
        QCOMPARE(wrapped->minimumSizeHint(), plain->minimumSizeHint());
        // The widths given as shown first, before other widths take their places.
        const QList<int> widths = QList<int> {plain->sizeHint().width(), 150, 300} + askedWidths;
        for (int width : std::as_const(widths)) {
            if (wrapped->heightForWidth(width) != plain->heightForWidth(width))
                QFAIL(qPrintable(QStringLiteral("\"%1\" at %2: %3 instead of %4")
                                     .arg(text)
                                     .arg(width)
                                     .arg(wrapped->heightForWidth(width))
                                     .arg(plain->heightForWidth(width))));
        }
    }
}

YORN_TEST_MAIN(WrappedLabelTest)
#include "tst_wrappedlabel.moc"
