/*
 * Builds the exception object and maps cause numbers to diagnostic texts. The constructors copy
 * the strings they are given, so a caught error does not depend on the thrower's buffers, and the
 * text for a cause is looked up only when asked for.
 */
#include "imaging/imageerror.h"

#include <array>

namespace
{

// The position in the table is the cause number, so the order has to follow the Cause enum: entry
// 2 is BadParameter. A text left out would shift the later ones and leave the last entry empty
// without a compile error. Causes 31, 32 and 35 hold the general text to keep the numbering.
const std::array<QByteArray, imageError::LastCause + 1> &causeTexts()
{
    static const std::array<QByteArray, imageError::LastCause + 1> texts = {
        QByteArrayLiteral("unknown cause"),
        QByteArrayLiteral("instance already created"),
        QByteArrayLiteral("bad parameter"),
        QByteArrayLiteral("operator new failed"),
        QByteArrayLiteral("image not created"),
        QByteArrayLiteral("image not same dimension"),
        QByteArrayLiteral("not implemented"),
        QByteArrayLiteral("illegal base call"),
        QByteArrayLiteral("self reference"),
        QByteArrayLiteral("images not same layout"),
        QByteArrayLiteral("bad call"),
        QByteArrayLiteral("bad template type"),
        QByteArrayLiteral("not allocated"),
        QByteArrayLiteral("image not as requested"),
        QByteArrayLiteral("image bad channel layout"),
        QByteArrayLiteral("tiff open failed"),
        QByteArrayLiteral("bad tiff tags"),
        QByteArrayLiteral("tiff read failed"),
        QByteArrayLiteral("tiff write failed"),
        QByteArrayLiteral("bad tiff colorspace"),
        QByteArrayLiteral("bad colorspace"),
        QByteArrayLiteral("bad roi"),
        QByteArrayLiteral("not implemented for roi"),
        QByteArrayLiteral("maximum count exceeded"),
        QByteArrayLiteral("image too big"),
        QByteArrayLiteral("image stats not created"),
        QByteArrayLiteral("too many images (id exceed)"),
        QByteArrayLiteral("bad image size"),
        QByteArrayLiteral("internal error"),
        QByteArrayLiteral("roi stack underflow"),
        QByteArrayLiteral("bad kernel size"),
        QByteArrayLiteral("no error description available"),
        QByteArrayLiteral("no error description available"),
        QByteArrayLiteral("instance not initialized"),
        QByteArrayLiteral("channel layout stack underflow"),
        QByteArrayLiteral("no error description available"),
        QByteArrayLiteral("internal error: last cause"),
    };
    return texts;
}

QByteArray formatLine(int line)
{
    return line < 0 ? QByteArrayLiteral("unknown") : QByteArray::number(line);
}

} // namespace

// Without a place of origin, both the file and the line text read "unknown", while line() returns
// -1.
imageError::imageError(int cause)
    : imageError(cause, nullptr, -1)
{
}

// VL_THROW passes a module name as `file`, so file() then returns that name rather than a path. A
// null description becomes an empty one.
imageError::imageError(int cause, const char *file, int line, const char *description)
    : m_cause(cause)
    , m_file(file ? QByteArray(file) : QByteArrayLiteral("unknown"))
    , m_line(line)
    , m_lineText(formatLine(line))
    , m_description(description ? QByteArray(description) : QByteArray())
{
}

imageError::~imageError() = default;

const QByteArray &imageError::causeText(int cause)
{
    // Static because the function returns a reference, which has to outlive the call.
    static const QByteArray noDescription = QByteArrayLiteral("no error description available");
    // Any int is accepted: numbers outside 0 to 36 get the general text instead of reading past
    // the table.
    if (cause < 0 || cause > LastCause)
        return noDescription;
    return causeTexts()[static_cast<size_t>(cause)];
}
