#include "collection/rawconverter.h"

#include "collection/imageloader.h"
#include "collection/ownedtempfiles.h"
#include "record/thumbnail.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryFile>

rawConverter::rawConverter()
    : m_dcrawPath(defaultDcrawPath())
{
}

bool rawConverter::openCache()
{
    if (!m_cache.open(QStringLiteral("convertedrawfiles"), QStringLiteral("ppm"), QStringLiteral("index")))
        return false;
    // Pictures of conversions that a crash cut short; those of other
    // processes still converting stay.
    ownedTempFiles::removeAbandoned(m_cache.dirPath(), QStringLiteral("converting"));
    m_cache.evictToBudget(m_cacheBudget);
    return true;
}

QString rawConverter::defaultDcrawPath()
{
    const QFileInfo beside(QCoreApplication::applicationDirPath() + QStringLiteral("/dcraw"));
    if (beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath();
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("dcraw"));
    return onPath.isEmpty() ? QStringLiteral("dcraw") : onPath;
}

void rawConverter::setTimeouts(int startMs, int finishMs)
{
    m_startTimeoutMs = startMs;
    m_finishTimeoutMs = finishMs;
}

QString rawConverter::cacheKey(const QString &rawPath) const
{
    return rawPath + m_options.join(QString());
}

QStringList rawConverter::arguments(const QString &rawPath) const
{
    // -c sends the picture to standard output: the converter never writes
    // beside the raw file, where a file of the user's could stand.
    return m_options + QStringList { QStringLiteral("-c"), rawPath };
}

namespace
{

// dcraw's reports on the raw file itself: not a raw file it knows, or damaged
// data (on which it goes on, exit status 0, with made-up pixels).
bool reportsUndecodableFile(const QByteArray &errors)
{
    return errors.contains("Cannot decode file") || errors.contains("Corrupt data")
        || errors.contains("Unexpected end of file");
}

} // namespace

rawConverter::run rawConverter::runConverter(const QString &rawPath, const QString &outputPath) const
{
    QProcess dcraw;
    dcraw.setProcessChannelMode(QProcess::SeparateChannels);
    dcraw.setStandardInputFile(QProcess::nullDevice());
    dcraw.setStandardOutputFile(outputPath, QIODevice::Truncate);
    // Its reports are read below: untranslated.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.remove(QStringLiteral("LANGUAGE"));
    dcraw.setProcessEnvironment(environment);
    dcraw.start(m_dcrawPath, arguments(rawPath));
    imageLoader::noteDecode();
    // A converter that does not start or finish in time is killed when
    // `dcraw` goes out of scope.
    if (!dcraw.waitForStarted(m_startTimeoutMs) || !dcraw.waitForFinished(m_finishTimeoutMs))
        return run::Failed;
    const QByteArray errors = dcraw.readAllStandardError();
    std::fwrite(errors.constData(), 1, size_t(errors.size()), stderr);
    if (dcraw.exitStatus() != QProcess::NormalExit)
        return run::Failed;
    if (reportsUndecodableFile(errors))
        return run::FileAtFault;
    // Whatever a converter wrote before it reported failure is not trusted.
    return dcraw.exitCode() == 0 ? run::Converted : run::Failed;
}

bool rawConverter::convert(const QString &rawPath, int thumbSize, thumbnail &record, bool *fileAtFault)
{
    if (fileAtFault)
        *fileAtFault = false;
    if (!m_cache.isValid())
        return false;

    // The picture goes to a private file in the cache folder first; only a
    // complete, decodable picture takes the key's place in the cache.
    QTemporaryFile output(ownedTempFiles::nameTemplate(m_cache.dirPath(), QStringLiteral("converting")));
    if (!output.open())
        return false;
    output.close();
    const run result = runConverter(rawPath, output.fileName());
    if (result == run::FileAtFault && fileAtFault)
        *fileAtFault = true;
    // An empty or undecodable picture after a clean run may be a full disk.
    if (result != run::Converted || QFileInfo(output.fileName()).size() == 0)
        return false;

    QImageReader reader(output.fileName());
    reader.setDecideFormatFromContent(true);
    const QImage picture = reader.read();
    if (picture.isNull())
        return false;

    // Replaces an earlier picture of the same key in one step.
    QString fileName;
    if (!m_cache.adoptFile(cacheKey(rawPath), output.fileName(), fileName))
        return false;
    output.setAutoRemove(false);
    m_cache.evictToBudget(m_cacheBudget, cacheKey(rawPath));

    record.image = picture.width() > picture.height() ? picture.scaledToWidth(thumbSize, Qt::SmoothTransformation)
                                                      : picture.scaledToHeight(thumbSize, Qt::SmoothTransformation);
    record.setFlag(thumbnail::RawImage);
    return true;
}

QString rawConverter::convertedFilePath(const QString &rawPath)
{
    QString fileName;
    if (!m_cache.lookupFile(cacheKey(rawPath), fileName))
        return QString();
    // Shown now: the last picture to go when the cache must shrink.
    m_cache.markUsed(cacheKey(rawPath));
    return m_cache.dirPath() + fileName;
}
