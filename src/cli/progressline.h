#pragma once

#include <QString>

// A one-line progress bar on standard error, drawn only when standard error is
// a terminal (so logs and pipes stay clean).
class progressLine
{
public:
    progressLine();
    ~progressLine();

    void show(const QString &what, quint64 done, quint64 total);
    void finish();

private:
    bool m_enabled;
    bool m_drawn = false;
};
