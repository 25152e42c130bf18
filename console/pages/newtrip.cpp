/*
 * Builds the form that creates a trip: destination, departure and return dates, a price and a
 * cover picture chosen on disk. Saving checks the form and makes an id from the destination and
 * dates. It then uploads the picture, and only after that succeeds writes the trip record with the
 * picture's address and the price read at that moment. On success it goes to the trips page. Every
 * callback checks through onScreen that the page is still on the stack before touching its
 * widgets.
 */
#include "adminwindow.h"

#include "jpegcover.h"
#include "serverdata.h"

#include <QDateEdit>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// The preview is scaled to fit inside these bounds with its aspect kept; the label's minimum
// height reserves the full height even before a picture is chosen.
const QSize previewBounds(680, 190);
// Caps only the destination part of the id; the dates and timestamp that follow are never cut.
const int tripIdNameLength = 45;
// The same format serves the date fields' display and the dates stored in the record, so a saved
// trip reads as the form showed it.
const QString recordDate = QStringLiteral("dd-MM-yyyy");

// A field that takes wheel steps only while it has the keyboard: otherwise the wheel goes on to
// the page, which scrolls, instead of changing a price or a date the pointer passes over.
template<typename Field>
class FocusedWheelField : public Field
{
public:
    using Field::Field;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        if (!this->hasFocus()) {
            event->ignore();
            return;
        }
        Field::wheelEvent(event);
    }
};

QDateEdit *dateField(const QDate &date, const QDate &earliest)
{
    auto *field = new FocusedWheelField<QDateEdit>(date);
    // Strong focus comes by tab or click but not by the wheel, so hasFocus stays false while the
    // pointer only scrolls past.
    field->setFocusPolicy(Qt::StrongFocus);
    field->setCalendarPopup(true);
    field->setDisplayFormat(recordDate);
    // The user cannot pick a date before this one.
    field->setMinimumDate(earliest);
    return field;
}

// Lower-case ASCII letters, digits and underscores only, so the id needs no encoding in a
// database path.
QString tripId(const QString &destination, const QDate &departure, const QDate &comeback)
{
    // The expression matches runs rather than single characters, so each run of spaces,
    // punctuation or other symbols becomes one underscore.
    static const QRegularExpression notLetterOrDigit(QStringLiteral("[^a-z0-9]+"));
    // Compatibility decomposition splits an accented letter into its base letter and a combining
    // mark. The mark then falls into the replaced run. For example, "Città di Roma" becomes
    // "citta_di_roma".
    QString name = destination.toLower().normalized(QString::NormalizationForm_KD);
    name.replace(notLetterOrDigit, QStringLiteral("_"));
    const QString compactDate = QStringLiteral("yyyyMMdd");
    // The current epoch milliseconds at the end keep two trips with the same destination and dates
    // apart, unless both are made in the same millisecond.
    return name.left(tripIdNameLength) + QLatin1Char('_') + departure.toString(compactDate)
        + QLatin1Char('_') + comeback.toString(compactDate) + QLatin1Char('_')
        + QString::number(QDateTime::currentMSecsSinceEpoch());
}

} // namespace

void AdminWindow::addTrip()
{
    QVBoxLayout *column = nullptr;
    QWidget *page = content(QStringLiteral("Crea un nuovo viaggio"), column);

    QLayout *introduction = card(column)->layout();
    label(QStringLiteral("NUOVO VIAGGIO  •  YORN ADMIN"), introduction)
        ->setObjectName(QStringLiteral("sectionTitle"));
    label(QStringLiteral("Organizza una nuova esperienza per il server ") + serverName.toUpper(),
        introduction)
        ->setObjectName(QStringLiteral("formHint"));

    auto *where = static_cast<QVBoxLayout *>(card(column)->layout());
    label(QStringLiteral("01  DESTINAZIONE E DATE"), where)
        ->setObjectName(QStringLiteral("sectionTitle"));
    auto *destinationField = new QLineEdit;
    destinationField->setPlaceholderText(QStringLiteral("Es. Roma, Italia"));
    where->addWidget(destinationField);
    auto *dates = new QHBoxLayout;
    where->addLayout(dates);
    auto *departureColumn = new QVBoxLayout;
    dates->addLayout(departureColumn);
    label(QStringLiteral("Data di partenza"), departureColumn);
    const QDate today = QDate::currentDate();
    QDateEdit *departureField = dateField(today, today);
    departureColumn->addWidget(departureField);
    auto *comebackColumn = new QVBoxLayout;
    dates->addLayout(comebackColumn);
    label(QStringLiteral("Data di ritorno"), comebackColumn);
    // The return field starts a week after today. Its minimum is the departure's date at creation;
    // the connection below keeps that minimum in step afterwards.
    QDateEdit *comebackField = dateField(today.addDays(7), departureField->date());
    comebackColumn->addWidget(comebackField);

    QLayout *priceAndCover = card(column)->layout();
    label(QStringLiteral("02  PREZZO E COPERTINA"), priceAndCover)
        ->setObjectName(QStringLiteral("sectionTitle"));
    label(QStringLiteral("Prezzo per persona (€)"), priceAndCover);
    auto *priceField = new FocusedWheelField<QDoubleSpinBox>;
    priceField->setFocusPolicy(Qt::StrongFocus);
    priceField->setRange(0, 1000000);
    priceField->setDecimals(2);
    priceField->setSingleStep(10);
    priceField->setSuffix(QStringLiteral(" €"));
    priceField->setValue(199);
    priceAndCover->addWidget(priceField);
    label(QStringLiteral("Immagine di copertina dal computer"), priceAndCover);
    QPushButton *pickButton = button(QStringLiteral("Scegli immagine dal PC"), priceAndCover);
    auto *pathField = new QLineEdit;
    pathField->setReadOnly(true);
    pathField->setPlaceholderText(QStringLiteral("Nessuna immagine selezionata"));
    priceAndCover->addWidget(pathField);
    auto *preview
        = new QLabel(QStringLiteral("Seleziona un'immagine JPG, PNG o WebP dal computer"));
    preview->setObjectName(QStringLiteral("tripPhoto"));
    preview->setTextFormat(Qt::PlainText);
    preview->setMinimumHeight(previewBounds.height());
    preview->setAlignment(Qt::AlignCenter);
    priceAndCover->addWidget(preview);
    label(QStringLiteral("L'immagine sarà caricata su Firebase Storage quando salvi il viaggio "
                         "(massimo 10 MB)."),
        priceAndCover)
        ->setObjectName(QStringLiteral("formHint"));

    auto *actions = new QHBoxLayout;
    column->addLayout(actions);
    QPushButton *saveButton = button(QStringLiteral("Salva nuovo viaggio"), actions, true);
    QPushButton *cancelButton = button(QStringLiteral("Annulla"), actions);
    QLabel *result = label(QStringLiteral("Compila i campi e salva il viaggio."), column);
    result->setObjectName(QStringLiteral("formHint"));

    // Moving the departure past the return pulls the return forward, so the fields never show a
    // return before the departure.
    connect(departureField, &QDateEdit::dateChanged, comebackField, [comebackField](QDate date) {
        comebackField->setMinimumDate(date);
        if (comebackField->date() < date)
            comebackField->setDate(date);
    });

    // Replies and the file dialog's own event loop may outlive the page: a page switch takes
    // it off the stack at once and deletes it later.
    const QPointer<QWidget> shownPage(page);
    // The page is checked for being on the stack, not for being the current page.
    const auto onScreen
        = [this, shownPage]() { return shownPage && pages->indexOf(shownPage) >= 0; };

    const auto pickCoverImage = [this, onScreen, pathField, preview]() {
        // An empty path means the dialog was cancelled, and the earlier choice stays.
        const QString path
            = QFileDialog::getOpenFileName(this, QStringLiteral("Seleziona immagine viaggio"),
                QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                QStringLiteral("Immagini (*.jpg *.jpeg *.png *.webp *.bmp)"));
        if (path.isEmpty())
            return;
        // Decoded under the framework's allocation limit: a header that declares an
        // enormous picture is no picture.
        QImageReader reader(path);
        // The picture is decoded before the size check, and either failure only reports to the
        // status label. Any earlier choice in the path field and preview stays in place.
        const QImage picture = JpegCover::read(reader);
        if (picture.isNull()) {
            statusLabel->setText(QStringLiteral("Impossibile leggere l'immagine selezionata."));
            return;
        }
        if (QFileInfo(path).size() > JpegCover::largestPicture) {
            statusLabel->setText(QStringLiteral("L'immagine supera il limite di 10 MB."));
            return;
        }
        // Checked only after the modal dialog returns, since its event loop can let another page
        // replace this one meanwhile.
        if (!onScreen())
            return;
        // The path field is read-only, so this is the only way a path gets into it. Save reads the
        // path back and uploads from the file, not from the decoded picture.
        pathField->setText(path);
        preview->setPixmap(QPixmap::fromImage(
            picture.scaled(previewBounds, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    };
    connect(pickButton, &QPushButton::clicked, this, pickCoverImage);

    const auto saveTrip = [this, onScreen, destinationField, departureField, comebackField,
                              priceField, pathField, saveButton, result]() {
        const QString destination = destinationField->text().trimmed();
        // Trimmed first, so blanks alone never count toward the two characters.
        if (destination.size() < 2) {
            result->setText(QStringLiteral("Inserisci una destinazione valida."));
            return;
        }
        const QDate departure = departureField->date();
        const QDate comeback = comebackField->date();
        // Kept even though the return field's minimum follows the departure.
        if (departure > comeback) {
            result->setText(QStringLiteral("La data di ritorno non può precedere la partenza."));
            return;
        }
        const QString path = pathField->text().trimmed();
        if (path.isEmpty()) {
            result->setText(QStringLiteral("Seleziona un'immagine dal PC."));
            return;
        }
        ServerData::Trip trip;
        // The id is made once, before the upload, and the record is written under it afterwards.
        trip.id = tripId(destination, departure, comeback);
        trip.destination = destination;
        trip.startDate = departure.toString(recordDate);
        trip.endDate = comeback.toString(recordDate);
        trip.serverName = serverName;

        // Disabled so a second click cannot start a second upload. It is enabled again only on an
        // upload error or when the write answers, and only while the page is still shown.
        saveButton->setEnabled(false);
        result->setText(QStringLiteral("Caricamento immagine su Firebase Storage..."));
        // The callback is mutable so its own copy of the trip can be completed with the price and
        // address.
        firebase.uploadTripImage(path,
            [this, onScreen, priceField, saveButton, result, trip](
                QJsonValue address, QString error) mutable {
                // Left behind: no record, and the picture stays in the bucket.
                if (!onScreen())
                    return;
                if (!error.isEmpty()) {
                    saveButton->setEnabled(true);
                    result->setText(error);
                    return;
                }
                // Read now: a price changed during the upload is the one saved.
                trip.pricePP = priceField->value();
                trip.imageUrl = address.toString();
                result->setText(QStringLiteral("Immagine caricata. Salvataggio viaggio..."));
                // The put writes the whole record at the id's path.
                firebase.put(ServerData::tripPath(trip.id), trip.toJson(),
                    [this, onScreen, saveButton, result](QJsonValue, QString error) {
                        const bool shown = onScreen();
                        if (shown)
                            saveButton->setEnabled(true);
                        if (!error.isEmpty()) {
                            if (shown)
                                result->setText(QStringLiteral("Salvataggio fallito: ") + error);
                            // Reported to the window's status label even when the page is gone, so
                            // a failed write is never silent.
                            statusLabel->setText(QStringLiteral("Viaggio: ") + error);
                            return;
                        }
                        statusLabel->setText(
                            QStringLiteral("Viaggio e immagine salvati correttamente."));
                        // Success leaves the form for the trips page, which is also where
                        // cancelling goes.
                        trips();
                    });
            });
    };
    connect(saveButton, &QPushButton::clicked, this, saveTrip);
    connect(cancelButton, &QPushButton::clicked, this, [this]() { trips(); });

    // Shown only after every field and connection is in place.
    showPage(page);
}
