/*
 * Scans an answer for the first byte that breaks UTF-8 and, if the text declares no other
 * encoding, rebuilds it with stray bytes translated from windows-1252. The scan and the rebuild
 * share one sequence check, so both agree on what counts as valid. Valid answers come back without
 * a rebuild.
 */
#include "internet/answertext.h"

#include <QRegularExpression>

namespace answerText
{

namespace
{

// windows-1252 at 0x80 to 0x9F; its five unassigned bytes keep their C1 code.
constexpr char16_t cp1252High[32] = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
    0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

bool continuation(uchar c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at `i`, 0 when there is none.
qsizetype sequenceAt(const QByteArray &bytes, qsizetype i)
{
    // Reading past the end gives 0, which is no continuation byte, so a sequence cut off by the
    // end counts as invalid.
    const auto at = [&](qsizetype k) { return k < bytes.size() ? uchar(bytes.at(k)) : uchar(0); };
    const uchar c = at(i);
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF)
        return continuation(at(i + 1)) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // The narrower second-byte ranges shut out overlong forms (after 0xE0) and the surrogates
        // U+D800 to U+DFFF (after 0xED).
        const uchar low = c == 0xE0 ? 0xA0 : 0x80;
        const uchar high = c == 0xED ? 0x9F : 0xBF;
        return at(i + 1) >= low && at(i + 1) <= high && continuation(at(i + 2)) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // Likewise, 0xF0 needs at least 0x90 to avoid overlong forms, and 0xF4 at most 0x8F to
        // stay within U+10FFFF.
        const uchar low = c == 0xF0 ? 0x90 : 0x80;
        const uchar high = c == 0xF4 ? 0x8F : 0xBF;
        return at(i + 1) >= low && at(i + 1) <= high && continuation(at(i + 2)) && continuation(at(i + 3)) ? 4 : 0;
    }
    return 0;
}

bool declaresOtherEncoding(const QByteArray &answer)
{
    static const QRegularExpression declaration(QStringLiteral(R"(^\s*<\?xml[^>]*encoding\s*=\s*["']([^"']*)["'])"));
    const QRegularExpressionMatch match = declaration.match(QString::fromLatin1(answer.left(256)));
    if (!match.hasMatch())
        return false;
    const QString name = match.captured(1).toLower();
    return name != QLatin1String("utf-8") && name != QLatin1String("utf8");
}

} // namespace

QByteArray readable(const QByteArray &answer, bool *repaired)
{
    *repaired = false;
    qsizetype i = 0;
    while (i < answer.size()) {
        const qsizetype length = sequenceAt(answer, i);
        if (length == 0)
            break;
        i += length;
    }
    if (i == answer.size() || declaresOtherEncoding(answer))
        return answer;

    QByteArray text;
    text.reserve(answer.size() + 16);
    text.append(answer.constData(), i);
    while (i < answer.size()) {
        const qsizetype length = sequenceAt(answer, i);
        if (length > 0) {
            text.append(answer.constData() + i, length);
            i += length;
            continue;
        }
        // ASCII has length 1, so c is at least 0x80 here and the index cannot go negative: 0x93
        // gives entry 19, U+201C. One byte is consumed, so the next may start a valid sequence.
        const uchar c = uchar(answer.at(i++));
        const char16_t code = c < 0xA0 ? cp1252High[c - 0x80] : char16_t(c);
        text += QString(QChar(code)).toUtf8();
    }
    *repaired = true;
    return text;
}

} // namespace answerText
