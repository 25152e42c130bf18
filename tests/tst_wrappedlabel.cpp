#include "testenvironment.h"
#include "wrappedlabel.h"

#include <QLabel>
#include <QStyle>
#include <QVBoxLayout>

// The remembered heights must be the heights a fresh label gives for the same text, width,
// font and style, however those changed in between.
class WrappedLabelTest : public QObject
{
    Q_OBJECT

private slots:
    void measuresAsAPlainLabel_data();
    void measuresAsAPlainLabel();
};

void WrappedLabelTest::measuresAsAPlainLabel_data()
{
    QTest::addColumn<QString>("change"); // what happens between the two rounds of measures

    QTest::newRow("nothing") << QString();
    QTest::newRow("longer text") << QStringLiteral("text");
    QTest::newRow("larger font") << QStringLiteral("font");
    QTest::newRow("style sheet padding") << QStringLiteral("style");
    QTest::newRow("object name the style selects") << QStringLiteral("name");
}

void WrappedLabelTest::measuresAsAPlainLabel()
{
    QFETCH(QString, change);
    QWidget window;
    window.setStyleSheet(QStringLiteral("QLabel#wide{padding:30px;font-size:20pt;}"));
    auto *column = new QVBoxLayout(&window);
    auto *remembering = new WrappedLabel(QStringLiteral("Prenotazione per Lisbona e Sintra"));
    auto *plain = new QLabel(remembering->text());
    plain->setWordWrap(true);
    plain->setTextFormat(Qt::PlainText);
    column->addWidget(remembering);
    column->addWidget(plain);
    window.show();

    // Fewer widths than the label remembers, asked for again with no layout pass in between,
    // so a stale measure would be met again.
    const QList<int> widths {40, 120};
    const auto compare = [&]() {
        for (int width : widths) {
            if (remembering->heightForWidth(width) != plain->heightForWidth(width))
                return false;
        }
        return true;
    };
    QVERIFY(compare());
    const int before = plain->heightForWidth(120);

    const QString longer = QStringLiteral("Stato confermato e salvato nel database, con una "
                                          "notifica nella casella del viaggiatore.");
    for (QLabel *label : {static_cast<QLabel *>(remembering), plain}) {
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
        }
    }
    QVERIFY(compare());
    // Each change moves the height, so a stale measure would show.
    QCOMPARE(plain->heightForWidth(120) != before, !change.isEmpty());
}

YORN_TEST_MAIN(WrappedLabelTest)
#include "tst_wrappedlabel.moc"
