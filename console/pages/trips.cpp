#include "adminwindow.h"

#include "jpegcover.h"
#include "pageguard.h"
#include "recordfield.h"
#include "serverdata.h"

#include <QBuffer>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QSize coverSize(190, 126);
const qreal coverCornerRadius = 12;

// The cover fills the label, cut equally on both sides, inside rounded corners.
void showTripCover(QLabel *cover, QNetworkReply *reply)
{
    QBuffer body;
    body.setData(reply->readAll());
    reply->deleteLater();
    body.open(QIODevice::ReadOnly);
    QImageReader reader(&body);
    const QSize size = cover->size();
    // The framework's allocation limit makes a body that declares an enormous picture no
    // picture. A JPEG is decoded straight at the covering size, where its codec skips most
    // of a camera picture's pixels and the limit still holds for what it decodes. The codec
    // scales the picture as stored, before its orientation turns it.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    const QSize full = reader.size();
    const QSize covering
        = (turned ? full.transposed() : full).scaled(size, Qt::KeepAspectRatioByExpanding);
    if (reader.format() == QByteArrayLiteral("jpeg") && full.isValid())
        reader.setScaledSize(turned ? covering.transposed() : covering);
    QImage scaled = JpegCover::read(reader);
    if (scaled.isNull())
        return;
    if (scaled.size() != covering)
        scaled = scaled.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);

    QPixmap canvas(size);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath corners;
    corners.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), coverCornerRadius,
        coverCornerRadius, Qt::AbsoluteSize);
    painter.setClipPath(corners);
    // Integer halves truncate toward zero, as the crop is defined.
    painter.drawImage(
        QPoint((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2), scaled);
    painter.end();
    cover->setPixmap(canvas);
}

// Only https addresses are fetched, each by a manager of the label's own, so the download
// ends with the label. A host that accepts and then says nothing ends it as it ends the
// client's requests.
void downloadCover(QLabel *cover, const QString &imageUrl)
{
    const QUrl address(imageUrl, QUrl::TolerantMode);
    if (!address.isValid() || address.scheme() != QStringLiteral("https"))
        return;
    auto *network = new QNetworkAccessManager(cover);
    network->setTransferTimeout(Firebase::defaultTransferTimeout);
    QNetworkReply *reply = network->get(QNetworkRequest(address));
    // Unbounded, the network layer reads on while the window is busy with other work; bounded a
    // little past the limit, the size below is checked before much more than the limit arrived.
    reply->setReadBufferSize(JpegCover::largestPicture + 256 * 1024);
    QObject::connect(
        reply, &QNetworkReply::finished, cover, [cover, reply]() { showTripCover(cover, reply); });
    // No cover comes from a file beyond the upload limit: an answer that grows past it is
    // dropped as a failed download is, before it can fill the memory.
    QObject::connect(reply, &QNetworkReply::readyRead, cover, [cover, reply]() {
        if (reply->bytesAvailable() <= JpegCover::largestPicture)
            return;
        QObject::disconnect(reply, nullptr, cover, nullptr);
        reply->abort();
        reply->deleteLater();
    });
}

} // namespace

void AdminWindow::trips()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = content(QStringLiteral("Gestisci viaggi"), column);
    auto *tripList = new QVBoxLayout;
    column->addLayout(tripList, 0);
    label(QStringLiteral("Caricamento viaggi..."), tripList);
    column->addStretch(0);
    showPage(page);

    // The client refuses a path whose trip id is no key, so no id can widen the deletion.
    const auto deleteTrip = [this](const QString &tripId) {
        const QMessageBox::StandardButton answer
            = QMessageBox::question(this, QStringLiteral("Elimina viaggio"),
                QStringLiteral("Eliminare definitivamente il viaggio?"),
                QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        firebase.database(QNetworkAccessManager::DeleteOperation, ServerData::tripPath(tripId),
            QJsonValue(), [this](QJsonValue, QString error) {
                if (!error.isEmpty()) {
                    statusLabel->setText(QStringLiteral("Eliminazione: ") + error);
                    return;
                }
                statusLabel->setText(QStringLiteral("Viaggio eliminato."));
                trips();
            });
    };

    // A page replaced before the trips arrive may still wait for its deletion, behind a dialog's
    // own event loop: it gets no cards and starts no downloads.
    const PageGuard guard(pages, page);
    loadTrips([this, guard, list = tripList, deleteTrip](QJsonObject trips) {
        if (!guard.shown())
            return;
        emptyList(list);
        if (trips.isEmpty()) {
            label(QStringLiteral("Nessun viaggio disponibile per il server."), list);
            return;
        }
        for (auto entry = trips.begin(); entry != trips.end(); ++entry) {
            const QString tripId = entry.key();
            const QJsonObject trip = entry.value().toObject();
            auto *cardColumn = static_cast<QVBoxLayout *>(card(list)->layout());

            auto *details = new QHBoxLayout;
            cardColumn->addLayout(details, 0);
            auto *cover = new QLabel(QStringLiteral("YORN"));
            cover->setObjectName(QStringLiteral("tripPhoto"));
            cover->setTextFormat(Qt::PlainText);
            cover->setFixedSize(coverSize);
            cover->setAlignment(Qt::AlignCenter);
            details->addWidget(cover, 0);
            auto *info = new QVBoxLayout;
            details->addLayout(info, 1);
            label(field(trip, ServerData::Trip::destinationKey), info)
                ->setObjectName(QStringLiteral("tripTitle"));
            label(QStringLiteral("PARTENZA  ") + field(trip, ServerData::Trip::startDateKey)
                    + QStringLiteral("     RITORNO  ") + field(trip, ServerData::Trip::endDateKey),
                info)
                ->setObjectName(QStringLiteral("tripMeta"));
            label(field(trip, ServerData::Trip::pricePPKey) + QStringLiteral(" €  / persona"), info)
                ->setObjectName(QStringLiteral("tripPrice"));
            downloadCover(cover, field(trip, ServerData::Trip::imageUrlKey));

            auto *actions = new QHBoxLayout;
            cardColumn->addLayout(actions, 0);
            connect(button(QStringLiteral("Apri chat"), actions), &QPushButton::clicked, this,
                [this, tripId]() { openChat(tripId); });
            connect(button(QStringLiteral("Elimina viaggio"), actions), &QPushButton::clicked, this,
                [deleteTrip, tripId]() { deleteTrip(tripId); });
        }
    });
}
