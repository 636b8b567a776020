/*
 * Works out when a failed request is tried again: the jittered wait before each retry, the wait a
 * Retry-After header asks for, and which HTTP statuses are worth another try. All three are static
 * and keep no state, so a caller may combine them in any order.
 */
#include "retrypolicy.h"

#include <QLocale>
#include <QStringList>

qint64 RetryPolicy::backoffMs(int retry, quint32 random)
{
    // The ceiling doubles once per retry after the first and stops growing once it reaches capMs.
    // For example, retry 3 gives 1000, 2000, 4000, and retry 6 would reach 32000 and is cut to
    // 30000 below.
    qint64 ceiling = baseMs;
    for (int step = 1; step < retry && ceiling < capMs; ++step)
        ceiling *= 2;
    // The product is below 2^32 times 30001, so it fits in 64 bits. random 2^31 with ceiling 4000
    // gives 2000, and random 2^32-1 gives exactly 4000.
    ceiling = qMin(ceiling, capMs);
    // random / 2^32 of the ceiling, the ceiling itself included.
    return qint64((quint64(random) * quint64(ceiling + 1)) >> 32);
}

qint64 RetryPolicy::retryAfterMs(const QByteArray &value, const QDateTime &now)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return -1;
    bool number = false;
    const qint64 seconds = text.toLongLong(&number);
    // Negative seconds are refused. Larger values are held to one year so the millisecond product
    // cannot overflow.
    if (number)
        return seconds < 0 ? -1 : qMin(seconds, qint64(365) * 24 * 3600) * 1000;
    // The three forms HTTP allows: IMF-fixdate, the obsolete RFC 850 form and asctime's.
    const QString date = QString::fromLatin1(text).simplified();
    const QLocale c = QLocale::c();
    QDateTime when = c.toDateTime(date, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    if (!when.isValid())
        when = c.toDateTime(date, QStringLiteral("dddd, dd-MMM-yy hh:mm:ss 'GMT'"));
    // "yy" reads "21" as 1921. Adding 100 years makes it 2021.
    if (when.isValid() && when.date().year() < 1970)
        when = when.addYears(100); // two-digit years: the last century's are long past
    if (!when.isValid())
        when = c.toDateTime(date, QStringLiteral("ddd MMM d hh:mm:ss yyyy"));
    if (!when.isValid())
        return -1;
    // None of the formats carries a zone, so the parsed time is taken as the GMT the header names.
    when.setTimeSpec(Qt::UTC);
    return qMax<qint64>(0, now.toUTC().msecsTo(when));
}

bool RetryPolicy::passingStatus(int status)
{
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}
