#include "collection/rawconverter.h"

#include "collection/imageloader.h"
#include "collection/thumbnail.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

rawConverter::rawConverter()
    : m_dcrawPath(defaultDcrawPath())
{
}

bool rawConverter::openCache()
{
    return m_cache.open(QStringLiteral("convertedrawfiles"), QStringLiteral("ppm"), QStringLiteral("index"));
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

QString rawConverter::findOutput(const QString &rawPath) const
{
    const QFileInfo raw(rawPath);
    const QString folder = raw.absolutePath() + QLatin1Char('/');
    // The name up to the first dot; dcraw itself keeps everything up to the
    // last dot (IMG.0003.DNG gives IMG.0003.ppm), so look for both.
    const QStringList candidates { folder + raw.baseName() + QStringLiteral(".ppm"),
        folder + raw.completeBaseName() + QStringLiteral(".ppm") };
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return candidates.first();
}

bool rawConverter::convert(const QString &rawPath, int thumbSize, thumbnail &record)
{
    QProcess dcraw;
    dcraw.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    dcraw.setStandardOutputFile(QProcess::nullDevice());
    dcraw.start(m_dcrawPath, m_options + QStringList { rawPath });
    imageLoader::noteDecode();
    // A converter that does not start or finish in time is killed when
    // `dcraw` goes out of scope.
    if (!dcraw.waitForStarted(m_startTimeoutMs) || !dcraw.waitForFinished(m_finishTimeoutMs))
        return false;

    const QString output = findOutput(rawPath);
    QString fileName;
    if (!m_cache.reserveFile(cacheKey(rawPath), fileName))
        return false;
    const QString target = m_cache.dirPath() + fileName;
    // Converting again with the same options finds the old target in place;
    // the rename then fails and the earlier picture is used.
    QFile::rename(output, target);

    QImage picture(target);
    if (picture.isNull())
        return false;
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
    return m_cache.dirPath() + fileName;
}
