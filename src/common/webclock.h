#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>

// The time a request waits before it is tried again, and the chance that spreads those waits:
// the system's clock and random numbers in the programs, a clock of their own in tests, which
// never wait for a real backoff.
class WebClock
{
public:
    virtual ~WebClock();

    // Now, for the dates a server names (Retry-After).
    virtual QDateTime now() const;
    // A uniform 32-bit number, for the jitter of the waits.
    virtual quint32 random();
    // Runs then in context's thread after ms milliseconds, unless context is gone by then.
    virtual void wait(qint64 ms, QObject *context, const std::function<void()> &then);

    static WebClock &system();
};
