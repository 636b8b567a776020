#pragma once

#include <QByteArray>
#include <QDateTime>

// When a request that failed for a passing reason (a busy server, a dropped connection, a name
// the resolver could not answer yet) is tried again. On a release day every client asks at once:
// waits of a random length spread them (full jitter: anything from nothing to the step's ceiling),
// and a server that says when to come back is believed, within reason.
class RetryPolicy
{
public:
    // Tries of one request, the first included.
    static constexpr int tries = 5;
    static constexpr qint64 baseMs = 1000;
    static constexpr qint64 capMs = 30 * 1000;
    // A server that asks for a longer wait ends the attempt instead, saying when to come back.
    static constexpr qint64 longestRetryAfterMs = 5 * 60 * 1000;

    // The wait before retry number retry (1 before the second try): a uniform draw from nothing
    // to min(capMs, baseMs * 2^(retry - 1)); random is a uniform 32-bit number.
    static qint64 backoffMs(int retry, quint32 random);

    // What a Retry-After header asks for, in milliseconds from now: delta-seconds ("120") or an
    // HTTP date ("Wed, 21 Oct 2026 07:28:00 GMT", and the two obsolete forms). A date in the
    // past is 0. -1 when the value is neither.
    static qint64 retryAfterMs(const QByteArray &value, const QDateTime &now);

    // The HTTP statuses that say "not now" rather than "no": 408, 429, 500, 502, 503, 504.
    static bool passingStatus(int status);
};
