/*
 * Returns a set time and a set draw; each wait is noted, then its continuation runs at once from
 * the event loop.
 */
#include "instantclock.h"

#include <QTimer>

QDateTime InstantClock::now() const
{
    return fixedNow;
}

quint32 InstantClock::random()
{
    return draw;
}

void InstantClock::wait(qint64 ms, QObject *context, const std::function<void()> &then)
{
    waits.append(ms);
    QTimer::singleShot(0, context, then);
}
