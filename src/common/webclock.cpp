/*
 * The system's clock: UTC time, the global random generator, and Qt single-shot timers, all
 * through one shared instance.
 */
#include "webclock.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

WebClock::~WebClock() = default;

QDateTime WebClock::now() const
{
    return QDateTime::currentDateTimeUtc();
}

quint32 WebClock::random()
{
    return QRandomGenerator::global()->generate();
}

void WebClock::wait(qint64 ms, QObject *context, const std::function<void()> &then)
{
    // Clamped because QTimer takes an int; a negative wait runs at once.
    QTimer::singleShot(int(qBound<qint64>(0, ms, INT_MAX)), context, then);
}

WebClock &WebClock::system()
{
    static WebClock clock;
    return clock;
}
