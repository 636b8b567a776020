#pragma once

#include "webclock.h"

#include <QList>

// A clock whose waits are over at once (from the event loop) and are noted, with a chance that
// always draws the same number: a test sees how long the programs would have waited, and never
// waits itself.
class InstantClock : public WebClock
{
public:
    QDateTime now() const override;
    quint32 random() override;
    void wait(qint64 ms, QObject *context, const std::function<void()> &then) override;

    QList<qint64> waits; // as asked for, in order
    quint32 draw = 0x80000000u; // half of each ceiling
    QDateTime fixedNow = QDateTime(QDate(2026, 10, 21), QTime(7, 28), Qt::UTC);
};
