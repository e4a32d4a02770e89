#pragma once

#include "imaging/imageerror.h"

#include <cstddef>
#include <new>

// Fixed-size heap array for scratch vectors and record tables. No bounds
// checks on indexing; an allocation failure throws cause 3.
template<typename T> class array
{
public:
    explicit array(size_t count)
        : m_count(count)
        , m_data(allocate(count))
    {
    }

    array(size_t count, const T &value)
        : array(count)
    {
        for (size_t i = 0; i < m_count; ++i)
            m_data[i] = value;
    }

    ~array() { delete[] m_data; }

    array(const array &) = delete;
    array &operator=(const array &) = delete;

    size_t count() const { return m_count; }
    T *data() { return m_data; }
    const T *data() const { return m_data; }

    T &operator[](size_t i) { return m_data[i]; }
    const T &operator[](size_t i) const { return m_data[i]; }

    T *begin() { return m_data; }
    T *end() { return m_data + m_count; }
    const T *begin() const { return m_data; }
    const T *end() const { return m_data + m_count; }

private:
    static T *allocate(size_t count)
    {
        if (count == 0)
            return nullptr;
        T *p = new (std::nothrow) T[count]();
        if (!p)
            VL_THROW(imageError::NewFailed, "array");
        return p;
    }

    size_t m_count;
    T *m_data;
};

// Two-dimensional form: rows x columns elements in one block plus a table of
// row pointers. Allocates nothing when rows x columns is 0.
template<typename T> class array2d
{
public:
    array2d(size_t rows, size_t columns)
        : m_rows(rows)
        , m_columns(columns)
        , m_elements(rows * columns)
        , m_rowTable(rows * columns == 0 ? 0 : rows)
    {
        for (size_t r = 0; r < m_rowTable.count(); ++r)
            m_rowTable[r] = m_elements.data() + r * columns;
    }

    size_t rows() const { return m_rows; }
    size_t columns() const { return m_columns; }

    T *operator[](size_t row) { return m_rowTable[row]; }
    const T *operator[](size_t row) const { return m_rowTable[row]; }

private:
    size_t m_rows;
    size_t m_columns;
    array<T> m_elements;
    array<T *> m_rowTable;
};
