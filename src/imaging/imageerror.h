#pragma once

#include <QByteArray>

// The one exception type of the imaging library, the feature code and the
// self-organising map. The cause number is what callers act on; the texts are
// for diagnostics only and never reach the user.
class imageError
{
public:
    enum Cause {
        UnknownCause = 0,
        AlreadyCreated = 1,
        BadParameter = 2,
        NewFailed = 3,
        NotCreated = 4,
        NotSameDimension = 5,
        NotImplemented = 6,
        IllegalBaseCall = 7,
        SelfReference = 8,
        NotSameLayout = 9,
        BadCall = 10,
        BadTemplateType = 11,
        NotAllocated = 12,
        NotAsRequested = 13,
        BadChannelLayout = 14,
        TiffOpenFailed = 15,
        BadTiffTags = 16,
        TiffReadFailed = 17,
        TiffWriteFailed = 18,
        BadTiffColorspace = 19,
        BadColorspace = 20,
        BadRoi = 21,
        NotImplementedForRoi = 22,
        MaximumCountExceeded = 23,
        ImageTooBig = 24,
        StatsNotCreated = 25,
        TooManyImages = 26,
        BadImageSize = 27,
        InternalError = 28,
        RoiStackUnderflow = 29,
        BadKernelSize = 30,
        BadBorder = 31,
        Unused32 = 32,
        NotInitialized = 33,
        ChannelLayoutStackUnderflow = 34,
        JpegFailed = 35,
        LastCause = 36
    };

    explicit imageError(int cause);
    imageError(int cause, const char *file, int line, const char *description = nullptr);
    virtual ~imageError();

    int cause() const { return m_cause; }
    const QByteArray &file() const { return m_file; }
    int line() const { return m_line; }
    const QByteArray &lineText() const { return m_lineText; }
    const QByteArray &description() const { return m_description; }

    const QByteArray &causeText() const { return causeText(m_cause); }
    static const QByteArray &causeText(int cause);

private:
    int m_cause;
    QByteArray m_file;
    int m_line;
    QByteArray m_lineText;
    QByteArray m_description;
};

// Throws with the calling module's name and line.
#define VL_THROW(cause, module) throw imageError((cause), (module), __LINE__)
