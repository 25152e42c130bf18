#include "adminwindow.h"

#include "recordfield.h"
#include "serverdata.h"
#include "wrappedlabel.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayoutItem>
#include <QLineEdit>
#include <QMargins>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace {

using ServerData::ChatMessage;
using ServerData::Trip;

const QString airplane = QStringLiteral("✈  ");

// What one bubble shows: its side, its sender line and its text.
struct Bubble
{
    bool own = false;
    QString sender;
    QString text;

    bool operator==(const Bubble &other) const
    {
        return own == other.own && sender == other.sender && text == other.text;
    }
};

// A message's row. Qt lays out every row of a list again whenever a row is added to it, and sets
// every bubble's geometry anew, which has the next paint look through all of them: in a chat of
// thousands of messages that was most of the work of a reload adding one. A row lays itself out
// again only when its bubble may have changed size, or when the list gives it another place.
class BubbleRow : public QHBoxLayout
{
public:
    void invalidate() override
    {
        if (!settled)
            QHBoxLayout::invalidate();
    }

    void setGeometry(const QRect &rect) override
    {
        QHBoxLayout::setGeometry(rect);
        settled = true;
    }

    // Taken apart, it must not keep the places of what it no longer holds.
    QLayoutItem *takeAt(int index) override
    {
        settled = false;
        return QHBoxLayout::takeAt(index);
    }

    void unsettle() { settled = false; }

private:
    bool settled = false;
};

// A bubble's label asks for the size of its text on one line per paragraph, so that a bubble
// wraps only beyond its own maximum width or the page's. It can be made narrower than its longest
// word: a run too long for any line is cut off at the bubble's edge instead of widening the page.
// A box layout asks its labels for their heights twice at each width, once past its own cache,
// and every pass that adds rows asks every bubble again; each answer lays the whole text out
// anew. A label remembers its hint and last heights until its text, font or style changes.
class BubbleLabel : public WrappedLabel
{
public:
    using WrappedLabel::WrappedLabel;

    QSize sizeHint() const override
    {
        Measures &known = measures();
        if (!known.hint.isValid()) {
            ensurePolished();
            const QSizeF lines = QFontMetricsF(font(), this).size(0, text());
            const QMargins margins = contentsMargins();
            known.hint = QSize(qCeil(lines.width()) + margins.left() + margins.right(),
                             qCeil(lines.height()) + margins.top() + margins.bottom())
                + 2 * QSize(margin(), margin());
        }
        return known.hint;
    }

    // As tall as the widest it asks for.
    QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

    int heightForWidth(int width) const override
    {
        Measures &known = measures();
        for (const QSize &measured : known.heights) {
            if (measured.width() == width)
                return measured.height();
        }
        const int height = WrappedLabel::heightForWidth(width);
        known.heights[known.next] = {width, height};
        known.next = (known.next + 1) % known.heights.size();
        return height;
    }

protected:
    void changeEvent(QEvent *event) override
    {
        known = Measures();
        WrappedLabel::changeEvent(event);
    }

private:
    struct Measures
    {
        QString text;
        QSize hint;
        std::array<QSize, 3> heights; // width and height
        std::size_t next = 0;
    };

    Measures &measures() const
    {
        if (known.text != text())
            known = {text(), {}, {}, 0};
        return known;
    }

    mutable Measures known;
};

// A speech bubble whose size hint measures its texts at the width they are shown at. QLayout's
// own hint asks for the height at a width that still counts the bubble's border, two pixels wider
// than its labels ever get: every text was laid out once more at a width never shown.
class BubbleFrame : public QFrame
{
public:
    using QFrame::QFrame;

    QSize sizeHint() const override
    {
        ensurePolished();
        const QMargins border = contentsMargins();
        QSize hint = layout()->sizeHint()
            + QSize(border.left() + border.right(), border.top() + border.bottom());
        hint.setWidth(qMin(hint.width(), maximumWidth()));
        hint.setHeight(layout()->totalHeightForWidth(hint.width()));
        return hint;
    }

    void placeIn(BubbleRow *placing) { row = placing; }

protected:
    // Whatever resizes a bubble once it is shown (a text, font or style of it or its labels) lays
    // out its own layout again, which starts with a layout request.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest && row)
            row->unsettle();
        return QFrame::event(event);
    }

private:
    QPointer<BubbleRow> row; // an emptied list deletes it at once, the bubble only later
};

// The message list of one chat page. Every reply shows what that reply holds; a reply that
// shows what is already there leaves every widget alone, and one that only adds messages
// behind those shown adds their rows alone, so a reload neither rebuilds a long chat nor moves
// the view or a selection the user is making.
class MessageBoard
{
public:
    MessageBoard(AdminWindow *window, QWidget *page, QVBoxLayout *list)
        : window(window)
        , page(static_cast<QScrollArea *>(page))
        , list(list)
        , notice(QStringLiteral("Caricamento messaggi..."))
    { }

    void show(const QJsonValue &result, const QString &error)
    {
        if (!page || window->pages->currentWidget() != page)
            return;
        if (!error.isEmpty()) {
            showNotice(QStringLiteral("Errore chat: ") + error);
            return;
        }
        const QJsonObject messages = result.toObject();
        if (messages.isEmpty()) {
            showNotice(QStringLiteral("Nessun messaggio. Inizia la conversazione!"));
            return;
        }

        // A reply whose first records are those shown needs only its later ones read: comparing
        // records costs far less than taking every text out of them.
        const bool addsToShownRecords
            = notice.isEmpty() && recordsShownAsArrived(messages) == shownRecords.size();
        if (addsToShownRecords && messages.size() == shownRecords.size())
            return;
        QList<Bubble> arrived;
        if (addsToShownRecords)
            arrived = bubbles;
        arrived.reserve(messages.size());
        for (auto message = messages.begin() + arrived.size(); message != messages.end();
             ++message) {
            const QJsonObject record = message.value().toObject();
            const bool own = field(record, ChatMessage::senderUidKey) == window->firebase.localId;
            arrived.append({own, own ? QStringLiteral("TU") : field(record, ChatMessage::senderKey),
                field(record, ChatMessage::textKey)});
        }
        shownRecords = messages;
        recordsAccount = window->firebase.localId;

        const bool keepsShownRows = addsToShownRecords
            || (notice.isEmpty() && arrived.size() >= bubbles.size()
                && std::equal(bubbles.cbegin(), bubbles.cend(), arrived.cbegin()));
        if (keepsShownRows && arrived.size() == bubbles.size())
            return;
        if (!keepsShownRows) {
            AdminWindow::emptyList(list);
            notice.clear();
            bubbles.clear();
        }
        // Each bubble shown into a visible list on its own would lay out the whole list again:
        // show the new ones while the list is off, and lay it out once afterwards.
        list->setEnabled(false);
        for (qsizetype index = bubbles.size(); index < arrived.size(); ++index) {
            QFrame *frame = addRow(arrived.at(index));
            // Shown, a bubble lays itself out at its present size: at the size its texts ask for,
            // which the list keeps, it lays them out once and asks the list for no second pass.
            frame->resize(frame->sizeHint());
            frame->show();
        }
        list->setEnabled(true);
        bubbles = std::move(arrived);
        growPage();
    }

private:
    // How many of the reply's first records are, one by one, the records the shown bubbles were
    // made from, for the same account.
    qsizetype recordsShownAsArrived(const QJsonObject &messages) const
    {
        if (recordsAccount != window->firebase.localId || messages.size() < shownRecords.size())
            return 0;
        qsizetype same = 0;
        for (auto shown = shownRecords.begin(), message = messages.begin();
             shown != shownRecords.end() && shown.value() == message.value(); ++shown, ++message)
            ++same;
        return same;
    }

    void showNotice(const QString &text)
    {
        if (notice == text)
            return;
        AdminWindow::emptyList(list);
        bubbles.clear();
        shownRecords = QJsonObject();
        notice = text;
        window->label(text, list);
    }

    QFrame *addRow(const Bubble &bubble)
    {
        // Made and polished apart, the bubble takes the page's style sheet once, as it joins the
        // page. Made in place, each of its widgets would match the style sheet's rules twice:
        // for its layout margins as it is made, and again as it is polished.
        auto *frame = new BubbleFrame;
        frame->setObjectName(
            bubble.own ? QStringLiteral("bubbleMine") : QStringLiteral("bubbleOther"));
        frame->setMaximumWidth(700);
        auto *lines = new QVBoxLayout(frame);
        lines->setContentsMargins(16, 12, 16, 12);
        auto *sender = new BubbleLabel(bubble.sender);
        sender->setObjectName(QStringLiteral("chatSender"));
        lines->addWidget(sender);
        auto *text = new BubbleLabel(bubble.text);
        lines->addWidget(text);
        frame->ensurePolished();

        auto *row = new BubbleRow;
        frame->placeIn(row);
        list->addLayout(row, 0);
        if (bubble.own)
            row->addStretch();
        row->addWidget(frame);
        if (!bubble.own)
            row->addStretch();
        // Selectable once it has the style sheet's font, so its document is laid out only then.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return frame;
    }

    // Laid out in the page's present height, short of the new rows, the list would squeeze its
    // tallest rows and stretch them back once the scroll area has grown the page, resizing and
    // repainting them twice on each reload: grow the page first, the list then lays out once.
    void growPage()
    {
        QWidget *content = page->widget();
        list->parentWidget()->updateGeometry();
        const int height = content->heightForWidth(content->width());
        if (height > content->height())
            content->resize(content->width(), height);
    }

    AdminWindow *window;
    QPointer<QScrollArea> page;
    QVBoxLayout *list;
    QString notice; // the label shown instead of bubbles; empty while bubbles are shown
    QList<Bubble> bubbles;
    QJsonObject shownRecords; // the reply the bubbles were made from
    QString recordsAccount; // and the account that read it
};

// What follows the sent text in the input, without the blanks between: the send left out the
// blanks around its text. None when the input no longer starts with the sent text.
std::optional<QString> textAfterSent(const QString &input, const QString &sent)
{
    qsizetype start = 0;
    while (start < input.size() && input.at(start).isSpace())
        ++start;
    if (!QStringView(input).mid(start).startsWith(sent))
        return std::nullopt;
    qsizetype rest = start + sent.size();
    while (rest < input.size() && input.at(rest).isSpace())
        ++rest;
    return input.mid(rest);
}

} // namespace

void AdminWindow::chatList()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = content(QStringLiteral("Global Chat · Conversazioni"), column);
    label(QStringLiteral("Seleziona un viaggio per leggere e inviare messaggi ai partecipanti."),
        column)
        ->setObjectName(QStringLiteral("mutedText"));
    auto *conversations = new QVBoxLayout;
    column->addLayout(conversations, 0);
    label(QStringLiteral("Caricamento conversazioni..."), conversations);
    column->addStretch(0);
    showPage(page);

    const QPointer<QWidget> shownPage(page);
    loadTrips([this, shownPage, conversations](QJsonObject trips) {
        if (!shownPage || pages->currentWidget() != shownPage)
            return;
        emptyList(conversations);
        if (trips.isEmpty()) {
            label(QStringLiteral("Nessun viaggio disponibile."), conversations);
            return;
        }
        for (auto trip = trips.begin(); trip != trips.end(); ++trip) {
            const QJsonObject record = trip.value().toObject();
            QLayout *section = card(conversations)->layout();
            label(airplane + field(record, Trip::destinationKey), section)
                ->setObjectName(QStringLiteral("sectionTitle"));
            label(field(record, Trip::startDateKey) + QStringLiteral("  —  ")
                    + field(record, Trip::endDateKey),
                section)
                ->setObjectName(QStringLiteral("mutedText"));
            connect(button(QStringLiteral("Apri conversazione"), section, true),
                &QPushButton::clicked, this, [this, tripId = trip.key()]() { openChat(tripId); });
        }
    });
}

void AdminWindow::openChat(const QString &tripId)
{
    currentChatId = tripId;
    QVBoxLayout *column = nullptr;
    QWidget *page = content(QStringLiteral("Global Chat · Messaggi"), column);
    connect(button(QStringLiteral("Torna alle conversazioni"), column), &QPushButton::clicked, this,
        [this]() { chatList(); });

    QLayout *header = card(column)->layout();
    label(airplane + field(tripsCache.value(tripId).toObject(), Trip::destinationKey), header)
        ->setObjectName(QStringLiteral("sectionTitle"));
    label(QStringLiteral("Chat del viaggio · Aggiornamento automatico ogni 6 secondi"), header)
        ->setObjectName(QStringLiteral("mutedText"));

    auto *messageList = static_cast<QVBoxLayout *>(card(column)->layout());
    label(QStringLiteral("Caricamento messaggi..."), messageList);

    auto *inputRow = new QHBoxLayout;
    column->addLayout(inputRow, 0);
    auto *input = new QLineEdit;
    input->setPlaceholderText(QStringLiteral("Scrivi un messaggio ai partecipanti..."));
    input->setMinimumHeight(48);
    inputRow->addWidget(input, 1);
    QPushButton *sendButton = button(QStringLiteral("Invia messaggio"), inputRow, true);
    column->addStretch(0);

    showPage(page);

    const QString path = ServerData::chatMessagesPath(tripId);
    const auto board = std::make_shared<MessageBoard>(this, page, messageList);
    const ResultCallback showMessages
        = [board](QJsonValue result, QString error) { board->show(result, error); };
    const auto loadMessages = [this, path, showMessages]() {
        firebase.database(QNetworkAccessManager::GetOperation, path, QJsonValue(), showMessages);
    };
    loadMessages();

    if (chatTimer) {
        chatTimer->stop();
        chatTimer->deleteLater();
    }
    chatTimer = new QTimer(this);
    connect(chatTimer, &QTimer::timeout, this, [this, tripId, loadMessages]() {
        if (currentChatId == tripId)
            loadMessages();
    });
    chatTimer->start(6000);

    const QPointer<QWidget> shownPage(page);
    const auto sendMessage = [this, shownPage, input, sendButton, path, showMessages]() {
        // A Return pressed while a send is in flight would post the same text again.
        if (!sendButton->isEnabled())
            return;
        const QString text = input->text().trimmed();
        if (text.isEmpty())
            return;
        sendButton->setEnabled(false);
        const ChatMessage message {
            firebase.email, firebase.localId, text, QDateTime::currentMSecsSinceEpoch()};
        firebase.database(QNetworkAccessManager::PostOperation, path, message.toJson(),
            [this, shownPage, input, sendButton, path, showMessages, text](
                QJsonValue, QString error) {
                const bool pageShown = shownPage && pages->currentWidget() == shownPage;
                if (pageShown)
                    sendButton->setEnabled(true);
                if (!error.isEmpty()) {
                    statusLabel->setText(QStringLiteral("Invio chat: ") + error);
                    return;
                }
                if (!pageShown)
                    return;
                // The input stays editable during the send: the sent text goes, what was typed
                // behind it meanwhile stays for the next send.
                if (const std::optional<QString> rest = textAfterSent(input->text(), text))
                    input->setText(*rest);
                firebase.get(path, showMessages);
            });
    };
    connect(sendButton, &QPushButton::clicked, this, sendMessage);
    connect(input, &QLineEdit::returnPressed, this, sendMessage);
}
