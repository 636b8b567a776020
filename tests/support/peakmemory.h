#pragma once

#include <QString>

#include <functional>

// How much memory a piece of work takes at its peak: it runs in a child process whose peak
// resident size is set back to its current size first, and the growth of that peak is the
// answer (file pages it maps and touches count too). Where the system cannot tell, the call says
// why and the test skips.
class PeakMemory
{
public:
    // The peak growth in bytes while body ran, -1 when the child could not report it; body's
    // result in result.
    static qint64 of(const std::function<bool()> &body, bool *result, bool *available, QString *why);
};
