#pragma once

#include "collection/mastercache.h"

#include <QStringList>

class thumbnail;

// Converts camera raw files with the external dcraw program and keeps the
// converted pictures in the cache folder "convertedrawfiles". dcraw writes to
// standard output, straight into the cache folder: nothing is ever written,
// moved or deleted beside the raw files. Runs on the worker thread, which
// blocks while dcraw runs (bounded by the time-outs).
class rawConverter
{
public:
    static constexpr int DefaultTimeoutMs = 30000;
    // Converted pictures are kept full size; beyond this many bytes the
    // least recently used go first.
    static constexpr qint64 DefaultCacheBudget = qint64(2) << 30;

    rawConverter();

    // Opens the raw cache; false when it cannot be used (conversions then fail).
    bool openCache();

    // dcraw beside the program when it is there and executable, else dcraw on PATH.
    static QString defaultDcrawPath();

    void setDcrawPath(const QString &path) { m_dcrawPath = path; }
    QString dcrawPath() const { return m_dcrawPath; }
    // Each element is passed to dcraw as one argument.
    void setOptions(const QStringList &options) { m_options = options; }
    QStringList options() const { return m_options; }
    // How long dcraw may take to start and to finish.
    void setTimeouts(int startMs, int finishMs);

    // The cache key: the raw file's path followed by the options.
    QString cacheKey(const QString &rawPath) const;

    // The converter's arguments: the options, "-c" and the raw file.
    QStringList arguments(const QString &rawPath) const;

    // Converts the raw file, caches the picture and makes the record's image a
    // thumbnail of it (longer side thumbSize, smoothly scaled) flagged RawImage.
    // A converter that fails to start, times out, exits with an error or
    // writes nothing decodable fails the conversion and leaves the cache as it was.
    bool convert(const QString &rawPath, int thumbSize, thumbnail &record);

    // The cached picture of a raw file, or an empty text.
    QString convertedFilePath(const QString &rawPath);

    // Deletes every converted picture (new options make them stale).
    void clearCache() { m_cache.clear(); }

    void setCacheBudget(qint64 bytes) { m_cacheBudget = bytes; }
    qint64 cacheBudget() const { return m_cacheBudget; }

private:
    bool runConverter(const QString &rawPath, const QString &outputPath) const;

    masterCache m_cache;
    QString m_dcrawPath;
    QStringList m_options;
    int m_startTimeoutMs = DefaultTimeoutMs;
    int m_finishTimeoutMs = DefaultTimeoutMs;
    qint64 m_cacheBudget = DefaultCacheBudget;
};
