// make_duplicates: writes a near-duplicate test set made from a folder of
// photos, and its truth file. Every source photo is copied once and saved
// again under each edit people make to a copy of a picture (rescaled,
// re-encoded, converted, cropped, brightened, stamped, stored turned with an
// orientation tag, mirrored); beside them, look-alikes that are other pictures
// (recoloured and darkened versions, two overlapping shots of one scene).
// The same sources always give the same files.
//
// Usage: make_duplicates [--without EDIT,...] SOURCE_DIR OUT_DIR
//
// OUT_DIR/truth.tsv has one line per file: file name, picture, edit. Files of
// one picture are near-duplicates of each other. The edit "mirror" belongs to
// its picture only when mirror images count; look-alikes carry the picture
// name of their own.

#include "imageedits.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace imageedits;

namespace
{

// What becomes of one source: the picture to save, the format and, for a
// turned copy, the orientation tag that makes it upright again.
struct variant {
    QImage picture;
    QByteArray format = "jpg";
    int quality = 85;
    int orientationTag = 0; // EXIF orientation; 0 writes none
};

struct edit {
    const char *name;
    // Distractors are other pictures; the truth gives them a picture of their own.
    bool distractor;
    std::function<variant(const QImage &, int index)> make;
};

// Brightness moves every channel by a share of the full range, as image
// editors' brightness sliders do.
QImage brightness(const QImage &source, double share)
{
    const double offset = share * 255.0;
    return mapPixels(source, [offset](QRgb p) {
        return qRgb(clampByte(qRed(p) + offset), clampByte(qGreen(p) + offset), clampByte(qBlue(p) + offset));
    });
}

QImage contrast(const QImage &source, double factor)
{
    return mapPixels(source, [factor](QRgb p) {
        auto c = [factor](int v) { return clampByte((v - 127.5) * factor + 127.5); };
        return qRgb(c(qRed(p)), c(qGreen(p)), c(qBlue(p)));
    });
}

QImage saturation(const QImage &source, double factor)
{
    return mapPixels(source, [factor](QRgb p) {
        const double y = 0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p);
        auto c = [factor, y](int v) { return clampByte(y + (v - y) * factor); };
        return qRgb(c(qRed(p)), c(qGreen(p)), c(qBlue(p)));
    });
}

QImage scaled(const QImage &source, double factor)
{
    return source.scaled(std::max(1, int(std::lround(source.width() * factor))),
        std::max(1, int(std::lround(source.height() * factor))), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Removes the shares of the width and height given for each border.
QImage cropped(const QImage &source, double left, double top, double right, double bottom)
{
    const int x0 = int(std::lround(source.width() * left));
    const int y0 = int(std::lround(source.height() * top));
    const int x1 = source.width() - int(std::lround(source.width() * right));
    const int y1 = source.height() - int(std::lround(source.height() * bottom));
    return source.copy(x0, y0, x1 - x0, y1 - y0);
}

// A copyright line in the bottom-right corner, white on a dark outline.
QImage withText(const QImage &source)
{
    QImage out = source.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(8, out.height() / 18));
    font.setBold(true);
    QPainterPath path;
    const QString text = QStringLiteral("\u00a9 2024 Holiday");
    path.addText(0, 0, font, text);
    const QRectF box = path.boundingRect();
    const qreal margin = out.height() / 40.0;
    path.translate(out.width() - box.right() - margin, out.height() - box.bottom() - margin);
    painter.strokePath(path, QPen(QColor(0, 0, 0, 160), std::max(1.5, font.pixelSize() / 8.0)));
    painter.fillPath(path, QColor(255, 255, 255, 230));
    return out;
}

// A round badge with a letter, half transparent, in the top-left corner.
QImage withLogo(const QImage &source)
{
    QImage out = source.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::max(8, std::min(out.width(), out.height()) / 7);
    const QRectF badge(side / 4.0, side / 4.0, side, side);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(220, 40, 40, 190));
    painter.drawEllipse(badge);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(side * 2 / 3);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(255, 255, 255, 230));
    painter.drawText(badge, Qt::AlignCenter, QStringLiteral("V"));
    return out;
}

// The other colour scheme of one design: hues turned half way round, with the
// lightness kept; a picture with little colour is toned in two colours instead.
QImage recoloured(const QImage &source)
{
    double saturationSum = 0;
    for (int y = 0; y < source.height(); y += 4)
        for (int x = 0; x < source.width(); x += 4)
            saturationSum += QColor(source.pixel(x, y)).hslSaturationF();
    const double samples = double((source.height() + 3) / 4) * double((source.width() + 3) / 4);
    if (saturationSum / samples > 0.15) {
        return mapPixels(source, [](QRgb p) {
            const QColor c = QColor(p).toHsl();
            const int hue = c.hslHue() < 0 ? 0 : (c.hslHue() + 180) % 360;
            return QColor::fromHsl(hue, c.hslSaturation(), c.lightness()).rgb();
        });
    }
    return mapPixels(source, [](QRgb p) {
        const double t = (0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p)) / 255.0;
        // From deep blue in the shadows to warm orange in the lights.
        return qRgb(clampByte(20 + t * 235), clampByte(30 + t * 150), clampByte(90 + t * -40));
    });
}

// Two stops under the exposure of the source: an other shot, not an edit.
QImage darkened(const QImage &source)
{
    // A quarter of the light is 0.25^(1 / 2.2) of the encoded value.
    const double factor = std::pow(0.25, 1 / 2.2);
    return mapPixels(source, [factor](QRgb p) {
        return qRgb(clampByte(qRed(p) * factor), clampByte(qGreen(p) * factor), clampByte(qBlue(p) * factor));
    });
}

variant jpeg(const QImage &picture, int quality = 85)
{
    variant v;
    v.picture = picture;
    v.quality = quality;
    return v;
}

// Pixels stored turned, with the tag that turns them upright again:
// tag 6 is turned back by a quarter turn clockwise, 8 counter-clockwise, 3 by a half turn.
variant turned(const QImage &source, int tag)
{
    const int degrees = tag == 6 ? -90 : tag == 8 ? 90 : 180;
    variant v = jpeg(source.transformed(QTransform().rotate(degrees)));
    v.orientationTag = tag;
    return v;
}

const std::vector<edit> &edits()
{
    static const std::vector<edit> list {
        { "png", false,
            [](const QImage &s, int) {
                variant v = jpeg(s);
                v.format = "png";
                return v;
            } },
        { "tiff", false,
            [](const QImage &s, int) {
                variant v = jpeg(s);
                v.format = "tif";
                return v;
            } },
        { "webp", false,
            [](const QImage &s, int) {
                variant v = jpeg(s, 75);
                v.format = "webp";
                return v;
            } },
        { "jpeg-q30", false, [](const QImage &s, int) { return jpeg(s, 30); } },
        { "scale-half", false, [](const QImage &s, int) { return jpeg(scaled(s, 0.5)); } },
        { "scale-quarter", false, [](const QImage &s, int) { return jpeg(scaled(s, 0.25)); } },
        { "crop-borders", false, [](const QImage &s, int) { return jpeg(cropped(s, 0.05, 0.05, 0.05, 0.05)); } },
        { "crop-side", false,
            [](const QImage &s, int i) {
                const double c[4][4] = { { 0.1, 0, 0, 0 }, { 0, 0.1, 0, 0 }, { 0, 0, 0.1, 0 }, { 0, 0, 0, 0.1 } };
                const double *d = c[i % 4];
                return jpeg(cropped(s, d[0], d[1], d[2], d[3]));
            } },
        { "crop-corner", false,
            [](const QImage &s, int i) {
                const bool left = i % 2 == 0, top = (i / 2) % 2 == 0;
                return jpeg(cropped(s, left ? 0.1 : 0, top ? 0.1 : 0, left ? 0 : 0.1, top ? 0 : 0.1));
            } },
        { "brightness+15", false, [](const QImage &s, int) { return jpeg(brightness(s, 0.15)); } },
        { "brightness-15", false, [](const QImage &s, int) { return jpeg(brightness(s, -0.15)); } },
        { "contrast+15", false, [](const QImage &s, int) { return jpeg(contrast(s, 1.15)); } },
        { "contrast-15", false, [](const QImage &s, int) { return jpeg(contrast(s, 0.85)); } },
        { "saturation+15", false, [](const QImage &s, int) { return jpeg(saturation(s, 1.15)); } },
        { "saturation-15", false, [](const QImage &s, int) { return jpeg(saturation(s, 0.85)); } },
        { "text", false, [](const QImage &s, int) { return jpeg(withText(s)); } },
        { "logo", false, [](const QImage &s, int) { return jpeg(withLogo(s)); } },
        { "orientation-6", false, [](const QImage &s, int) { return turned(s, 6); } },
        { "orientation-8", false, [](const QImage &s, int) { return turned(s, 8); } },
        { "orientation-3", false, [](const QImage &s, int) { return turned(s, 3); } },
        { "mirror", false, [](const QImage &s, int) { return jpeg(s.mirrored(true, false)); } },
        { "recoloured", true, [](const QImage &s, int) { return jpeg(recoloured(s)); } },
        { "underexposed", true, [](const QImage &s, int) { return jpeg(darkened(s)); } },
        { "shot-left", true, [](const QImage &s, int) { return jpeg(cropped(s, 0, 0.02, 0.3, 0)); } },
        { "shot-right", true, [](const QImage &s, int) { return jpeg(cropped(s, 0.3, 0, 0, 0.02)); } },
    };
    return list;
}

bool save(const variant &v, const QString &path)
{
    QImageWriter writer(path, v.format);
    writer.setQuality(v.quality);
    if (!writer.write(v.picture)) {
        std::fprintf(
            stderr, "make_duplicates: cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        return false;
    }
    if (v.orientationTag == 0)
        return true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = file.readAll();
    file.close();
    // Right after the start-of-image marker.
    bytes.insert(2, exifOrientation(v.orientationTag));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return false;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption without(
        QStringLiteral("without"), QStringLiteral("Edits to leave out."), QStringLiteral("EDIT,..."));
    parser.addOption(without);
    parser.addPositionalArgument(QStringLiteral("source"), QStringLiteral("Folder of source photos."));
    parser.addPositionalArgument(QStringLiteral("out"), QStringLiteral("Folder to write the set to."));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2)
        parser.showHelp(2);

    const QDir sourceDir(args[0]);
    QDir outDir(args[1]);
    if (!outDir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "make_duplicates: cannot create %s\n", qPrintable(args[1]));
        return 1;
    }
    const QStringList names = sourceDir.entryList(
        { QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.png") }, QDir::Files, QDir::Name);
    if (names.isEmpty()) {
        std::fprintf(stderr, "make_duplicates: no photos in %s\n", qPrintable(args[0]));
        return 1;
    }

    QFile truthFile(outDir.filePath(QStringLiteral("truth.tsv")));
    if (!truthFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        std::fprintf(stderr, "make_duplicates: cannot write the truth file\n");
        return 1;
    }
    QTextStream truth(&truthFile);
    const QStringList leftOut = parser.value(without).split(QLatin1Char(','), Qt::SkipEmptyParts);
    int written = 0;
    for (int i = 0; i < names.size(); ++i) {
        const QString sourcePath = sourceDir.filePath(names[i]);
        QImageReader reader(sourcePath);
        reader.setAutoTransform(true);
        const QImage source = reader.read().convertToFormat(QImage::Format_RGB32);
        if (source.isNull()) {
            std::fprintf(stderr, "make_duplicates: cannot read %s\n", qPrintable(sourcePath));
            return 1;
        }
        const QString base = QFileInfo(names[i]).completeBaseName();
        const QString originalName = names[i];
        QFile::remove(outDir.filePath(originalName));
        if (!QFile::copy(sourcePath, outDir.filePath(originalName)))
            return 1;
        truth << originalName << '\t' << base << "\toriginal\n";
        ++written;
        for (const edit &e : edits()) {
            if (leftOut.contains(QLatin1String(e.name)))
                continue;
            const variant v = e.make(source, i);
            const QString name
                = base + QLatin1Char('~') + QLatin1String(e.name) + QLatin1Char('.') + QString::fromLatin1(v.format);
            if (!save(v, outDir.filePath(name)))
                return 1;
            const QString picture = e.distractor ? base + QLatin1Char('~') + QLatin1String(e.name) : base;
            truth << name << '\t' << picture << '\t' << e.name << '\n';
            ++written;
        }
    }
    truth.flush();
    std::fprintf(stderr, "make_duplicates: %d files from %d photos in %s\n", written, int(names.size()),
        qPrintable(outDir.absolutePath()));
    return truth.status() == QTextStream::Ok ? 0 : 1;
}
