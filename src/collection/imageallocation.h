#pragma once

#include <QImageReader>

// How much memory Qt's image readers may take for one picture, the same in the
// program and in vorlane-cli, so that a file that loads in one loads in the
// other (they share the thumbnail database).
namespace imageAllocation
{

// 2 GB: a 500-megapixel picture at 32 bits per pixel. Qt's default of 128 MB
// (about 33 megapixels) is below what camera files pass; a bound stays
// against files that claim absurd sizes.
constexpr int LimitMB = 2048;

inline void lift()
{
    QImageReader::setAllocationLimit(LimitMB);
}

} // namespace imageAllocation
