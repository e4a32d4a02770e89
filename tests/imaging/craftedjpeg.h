#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>

// Valid JPEG files of any declared size in a fraction of a bit per pixel: one
// quantisation table, Huffman tables with a single one-bit code each (DC
// difference 0, AC end of block), so that every block is a run of zero bits
// and the picture is plain grey. A baseline file codes two bits a block; a
// progressive file holds only its DC scan, one bit a block, and yet makes
// libjpeg keep the coefficients of the whole image.
namespace craftedJpeg
{

enum class sampling { Full, Half }; // 4:4:4 or 4:2:0

inline void putWord(QByteArray &out, int value)
{
    out.append(char((value >> 8) & 0xff));
    out.append(char(value & 0xff));
}

inline void putSegment(QByteArray &out, int marker, const QByteArray &body)
{
    out.append(char(0xff));
    out.append(char(marker));
    putWord(out, int(body.size()) + 2);
    out.append(body);
}

// The entropy-coded bytes a complete file holds.
inline qint64 scanBytes(int width, int height, bool progressive, sampling chroma)
{
    const int mcuSide = chroma == sampling::Half ? 16 : 8;
    const qint64 mcus = qint64((width + mcuSide - 1) / mcuSide) * ((height + mcuSide - 1) / mcuSide);
    const qint64 blocksPerMcu = chroma == sampling::Half ? 6 : 3;
    const qint64 bits = mcus * blocksPerMcu * (progressive ? 1 : 2);
    return (bits + 7) / 8;
}

// A three-component file of width x height; with dataBytes >= 0 the scan is
// cut after that many bytes, as a damaged or crafted file would be.
inline QByteArray make(int width, int height, bool progressive, sampling chroma, qint64 dataBytes = -1)
{
    QByteArray out;
    out.append(char(0xff));
    out.append(char(0xd8)); // SOI

    QByteArray quantisation(1, char(0)); // 8-bit precision, table 0
    quantisation.append(QByteArray(64, char(1)));
    putSegment(out, 0xdb, quantisation);

    QByteArray frame;
    frame.append(char(8));
    putWord(frame, height);
    putWord(frame, width);
    frame.append(char(3));
    for (int component = 1; component <= 3; ++component) {
        frame.append(char(component));
        frame.append(char(component == 1 && chroma == sampling::Half ? 0x22 : 0x11));
        frame.append(char(0));
    }
    putSegment(out, progressive ? 0xc2 : 0xc0, frame);

    // One code of length 1 in each table: symbol 0 (DC difference 0, AC end of block).
    for (const char tableClass : { char(0x00), char(0x10) }) {
        QByteArray table(1, tableClass);
        table.append(char(1));
        table.append(QByteArray(15, char(0)));
        table.append(char(0));
        putSegment(out, 0xc4, table);
    }

    QByteArray scan(1, char(3));
    for (int component = 1; component <= 3; ++component) {
        scan.append(char(component));
        scan.append(char(0x00));
    }
    scan.append(char(0)); // Ss
    scan.append(char(progressive ? 0 : 63)); // Se
    scan.append(char(0)); // Ah, Al
    putSegment(out, 0xda, scan);

    const qint64 complete = scanBytes(width, height, progressive, chroma);
    out.append(QByteArray(qsizetype(dataBytes >= 0 ? std::min(dataBytes, complete) : complete), char(0)));
    out.append(char(0xff));
    out.append(char(0xd9)); // EOI
    return out;
}

} // namespace craftedJpeg
