#pragma once

#include <QtGlobal>

// Length of every map vector: the colour layout values of one image.
constexpr unsigned somVectorSize = 24;

// One image as the map sees it: its vector in, its cell out.
template<typename T> struct somRecordOf {
    qint32 x = 0; // map column after training
    qint32 y = 0; // map row after training
    T vector[somVectorSize] = {};
};

using somRecord = somRecordOf<double>;
