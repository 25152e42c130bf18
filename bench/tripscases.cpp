/*
 * Benchmarks two trip tasks: re-encoding a 24-megapixel camera JPEG through JpegCover, and showing
 * the trips page with 200 trips whose covers are generated JPEGs. seedTrips runs an in-process
 * server on a temporary data folder, registers the administrator account, links it to the server,
 * uploads one cover per trip and writes the trip records with download URLs pointing at those
 * covers. That server lives only inside seedTrips. showCoveredTrips then serves the same folder
 * from a separate program started with QProcess, signs the window in and times the trips page
 * until all 200 covers have pixmaps and the window has rendered.
 */
#include "adminworkspace.h"
#include "benchmark.h"
#include "cases.h"
#include "jpegcover.h"
#include "serverdata.h"
#include "storageservice.h"
#include "testenvironment.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <cmath>

namespace {

// allCoversPainted requires exactly this many covers on the page.
const int tripCount = 200;

// A photograph's worth of detail: smooth light over the frame and grain in every pixel,
// which is what makes a camera's JPEG large. Without grain, a drawn picture's.
QByteArray photograph(const QSize &size, int quality, int grainLevel = 48)
{
    QImage image(size, QImage::Format_RGB32);
    // A fixed seed gives the same grain on every call, so each case encodes the same bytes on
    // every run.
    QRandomGenerator grain(2026);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // light runs from 0 to 1 in slow waves; at 0.5 the red channel is 60 + 75 = 135 before
            // grain, and each channel is clamped to 0..255.
            const double light = 0.5 + 0.5 * std::sin(x / 173.0) * std::cos(y / 131.0);
            // With grainLevel 48, bounded gives 0..47, shifted to -24..23; a level of 0 adds no
            // grain.
            const int noise = grainLevel > 0 ? int(grain.bounded(grainLevel)) - grainLevel / 2 : 0;
            line[x] = qRgb(qBound(0, int(60 + 150 * light) + noise, 255),
                qBound(0, int(90 + 110 * light) + noise, 255),
                qBound(0, int(140 + 80 * (1 - light)) + noise, 255));
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QByteArrayLiteral("jpeg"));
    writer.setQuality(quality);
    writer.write(image);
    return jpeg;
}

void reencodeCameraPicture()
{
    // 6000 × 4000 is the 24 million pixels named in the case.
    const QByteArray picture = photograph(QSize(6000, 4000), 90);
    std::printf("camera picture: 6000 x 4000, %lld bytes\n", qlonglong(picture.size()));
    Benchmark::measure(
        QStringLiteral("trips: re-encode a 24 MP camera JPEG for upload"), 5, 1500.0, [&picture]() {
            QByteArray jpeg;
            // The encoded result is discarded; only the time is measured.
            JpegCover::encode(picture, jpeg);
        });
}

// The administrator's server with its trips and their covers, kept in the data folder.
bool seedTrips(const QString &dataFolder, const QByteArray &cover)
{
    StandInServer::Options options = TestEnvironment::standInOptions();
    // Points the server at the case's folder, so what it stores here stays on disk for the
    // separate program.
    options.dataFolder = dataFolder;
    std::unique_ptr<StandInServer> server = TestEnvironment::startStandIn(options);
    if (!server)
        return false;
    Firebase accounts;
    bool answered = false;
    accounts.registerAccount(AdminWorkspace::email, AdminWorkspace::password,
        [&answered](QJsonValue, QString) { answered = true; });
    // Waits up to 10 s for the registration callback, and fails if it never comes or left no
    // account id.
    if (!QTest::qWaitFor([&answered]() { return answered; }, 10000) || accounts.localId.isEmpty())
        return false;
    StandInState &state = server->state();
    const auto store = [&state](const QString &path, const QJsonValue &value) {
        // Paths are split on '/' into the segments that setValue walks.
        state.setValue(path.split(QLatin1Char('/')), value);
    };
    store(ServerData::userServerNamePath(accounts.localId), AdminWorkspace::server);
    store(ServerData::serverAdminPath(AdminWorkspace::server), accounts.localId);
    store(ServerData::publicServerPath(AdminWorkspace::server), true);

    const QString bucket = QStringLiteral("yorn-test.appspot.com");
    QJsonObject trips;
    for (int index = 0; index < tripCount; ++index) {
        // Three-digit ids, e.g. index 7 gives "viaggio_007", so they sort in index order.
        const QString tripId = QStringLiteral("viaggio_%1").arg(index, 3, 10, QLatin1Char('0'));
        const QString name = QStringLiteral("tripImages/") + tripId + QStringLiteral(".jpg");
        // All 200 trips upload the same cover bytes under their own object name.
        const QJsonObject stored
            = server->storageService().store(bucket, name, cover, QStringLiteral("image/jpeg"));
        ServerData::Trip trip;
        trip.id = tripId;
        trip.destination = QStringLiteral("Viaggio %1").arg(index);
        trip.startDate = QStringLiteral("01-06-2026");
        trip.endDate = QStringLiteral("07-06-2026");
        trip.pricePP = 480;
        trip.serverName = AdminWorkspace::server;
        // Storage download URL: base, bucket, the object name percent-encoded (its '/' becomes
        // %2F), and the download token returned by the upload.
        trip.imageUrl = TestEnvironment::baseUrl() + QStringLiteral("/v0/b/") + bucket
            + QStringLiteral("/o/") + QString::fromLatin1(name.toUtf8().toPercentEncoding())
            + QStringLiteral("?alt=media&token=")
            + stored.value(QStringLiteral("downloadTokens")).toString();
        trips.insert(tripId, trip.toJson());
    }
    // All trips are written in one value under the public trips path.
    store(ServerData::publicTripsPath(), trips);
    return true;
}

bool allCoversPainted(AdminWindow &window)
{
    const auto covers
        = window.pages->currentWidget()->findChildren<QLabel *>(QStringLiteral("tripPhoto"));
    if (covers.size() != tripCount)
        return false;
    for (QLabel *cover : covers) {
        // A cover without a pixmap means its download has not been applied yet.
        if (cover->pixmap().isNull())
            return false;
    }
    return true;
}

void showCoveredTrips(const QString &kind, const QSize &size, int grainLevel)
{
    // QTemporaryDir removes the folder when the function returns.
    QTemporaryDir data;
    const QByteArray cover = photograph(size, 88, grainLevel);
    if (!data.isValid() || !seedTrips(data.path(), cover)) {
        std::printf("trips page: the trips could not be stored\n");
        return;
    }

    // The stand-in serves from a process of its own, as the hosted services do: its TLS and
    // file work does not run on the console's thread.
    QProcess standIn;
    standIn.start(QStringLiteral(YORN_STANDIN_PROGRAM),
        {QStringLiteral("--port"), QString::number(TestEnvironment::port()),
            QStringLiteral("--data"), data.path(), QStringLiteral("--certificate"),
            TestEnvironment::tlsFile(QStringLiteral("server.pem")), QStringLiteral("--key"),
            TestEnvironment::tlsFile(QStringLiteral("server.key")), QStringLiteral("--api-key"),
            TestEnvironment::standInOptions().apiKey});
    QByteArray output;
    // Output is accumulated because "serving" may arrive split across reads; the program gets 10 s
    // to print it.
    if (!QTest::qWaitFor(
            [&]() {
                output += standIn.readAllStandardOutput();
                return output.contains("serving");
            },
            10000)) {
        std::printf("trips page: the stand-in program did not start\n");
        return;
    }

    AdminWindow window;
    window.show();
    if (!Screen::signInAsAdministrator(window)) {
        std::printf("trips page: sign-in failed\n");
        return;
    }
    QList<double> milliseconds;
    QElapsedTimer timer;
    for (int run = 0; run < 5; ++run) {
        timer.start();
        window.trips();
        // qWaitFor keeps processing events while polling, so covers can download and be set during
        // the wait.
        if (!QTest::qWaitFor([&window]() { return allCoversPainted(window); }, 30000)) {
            std::printf("trips page: covers missing after 30 s\n");
            return;
        }
        // Rendering into an image counts one full paint of the page in each run.
        QImage canvas(window.size(), QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&canvas);
        window.render(&painter);
        painter.end();
        milliseconds.append(timer.nsecsElapsed() / 1e6);
    }
    // The size is reported in whole kilobytes, bytes / 1024 rounded down.
    Benchmark::report(QStringLiteral("trips: 200 trips shown, %1 covers of %2 x %3, %4 KB")
                          .arg(kind)
                          .arg(size.width())
                          .arg(size.height())
                          .arg(cover.size() / 1024),
        milliseconds, 2000.0);
    standIn.terminate();
    // Waits up to 5 s for the terminated program to exit.
    standIn.waitForFinished(5000);
}

} // namespace

void runTripsCases()
{
    reencodeCameraPicture();
    // A grainy 1280 × 800 photo cover, then a grain-free 960 × 600 drawn cover.
    showCoveredTrips(QStringLiteral("photo"), QSize(1280, 800), 48);
    showCoveredTrips(QStringLiteral("drawn"), QSize(960, 600), 0);
}
