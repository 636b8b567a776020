/*
 * On Windows the measurement is never available: it sets why, leaves result false and returns -1.
 */
#include "peakmemory.h"

qint64 PeakMemory::of(const std::function<bool()> &, bool *result, bool *available, QString *why)
{
    *result = false;
    *available = false;
    *why = QStringLiteral("a process's peak working set cannot be set back on Windows");
    return -1;
}
