/*
 * Writes the branding pictures into one folder given on the command line: a 256-pixel PNG icon, a
 * JPEG logo and banner, and a multi-size ICO. It forces the offscreen platform unless one is set,
 * then creates the application object, which must exist before fonts are resolved. It stops if the
 * folder argument is missing or extra, if the brand font resolves to another family, or if the
 * folder cannot be created.
 */
#include "banner.h"
#include "emblem.h"
#include "icofile.h"
#include "logo.h"
#include "typeface.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QTextStream>

namespace {

const int jpegQuality = 88;

// With no format given, Qt picks it from the file suffix; quality -1 means its default.
bool saveImage(const QImage &image, const QString &path, int quality = -1)
{
    if (image.save(path, nullptr, quality))
        return true;
    QTextStream(stderr) << "make-branding: cannot write " << path << '\n';
    return false;
}

bool saveFile(const QByteArray &data, const QString &path)
{
    QFile file(path);
    // A short write or failed flush counts as failure, not only a failed open.
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush())
        return true;
    QTextStream(stderr) << "make-branding: cannot write " << path << '\n';
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // Drawing needs no screen; this lets the tool run on build machines without a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Draws the YORN Admin icons, logo and banner."));
    parser.addHelpOption();
    parser.addPositionalArgument(
        QStringLiteral("folder"), QStringLiteral("Folder that receives the pictures."));
    parser.process(application);
    // showHelp exits the process with code 1, so nothing below runs.
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(1);

    // A substituted family would silently change every picture.
    const QString family = QFontInfo(brandFont(20, QFont::Normal)).family();
    if (family != brandFamily) {
        QTextStream(stderr) << "make-branding: font " << brandFamily << " is missing (got "
                            << family << ")\n";
        return 1;
    }

    const QDir folder(parser.positionalArguments().constFirst());
    if (!folder.mkpath(QStringLiteral("."))) {
        QTextStream(stderr) << "make-branding: cannot create " << folder.path() << '\n';
        return 1;
    }

    QList<QImage> iconSizes;
    // Ascending sizes, so constLast is the 256-pixel image; 16, 32 and 48 are drawn in the simple
    // form.
    for (int size : {16, 32, 48, 256})
        iconSizes.append(emblemImage(size));

    // Each picture is attempted even when an earlier one failed, so one run reports them all.
    bool written = true;
    // &= keeps false once any save fails but, unlike &&, still makes every call.
    written &= saveImage(
        iconSizes.constLast(), folder.filePath(QStringLiteral("yorn-client-icon.png")));
    written
        &= saveImage(logoImage(), folder.filePath(QStringLiteral("yorn-logo.jpg")), jpegQuality);
    written &= saveImage(
        bannerImage(), folder.filePath(QStringLiteral("yorn-banner.jpg")), jpegQuality);
    written &= saveFile(icoFile(iconSizes), folder.filePath(QStringLiteral("yorn-admin.ico")));
    return written ? 0 : 1;
}
