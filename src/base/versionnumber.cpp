/*
 * Checks version strings and installation folder names against one plain format, and orders
 * versions number by number without ever converting them to integers.
 */
#include "versionnumber.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

bool VersionNumber::isPlain(const QString &version)
{
    static const QRegularExpression plain(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return version.size() <= maxLength && plain.match(version).hasMatch();
}

bool VersionNumber::isFolderName(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return false;
    const QStringRef stamp = name.midRef(dot + 1);
    return isPlain(name.left(dot)) && std::all_of(stamp.cbegin(), stamp.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

int VersionNumber::compare(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    for (int i = 0; i < qMax(left.size(), right.size()); ++i) {
        // Compared as digit strings: any length, no overflow.
        QString x = i < left.size() ? left.at(i) : QStringLiteral("0");
        QString y = i < right.size() ? right.at(i) : QStringLiteral("0");
        // Leading zeros are stripped but one digit is kept, so "007" becomes "7" and "000" becomes
        // "0".
        while (x.size() > 1 && x.startsWith(QLatin1Char('0')))
            x.remove(0, 1);
        while (y.size() > 1 && y.startsWith(QLatin1Char('0')))
            y.remove(0, 1);
        // Once zeros are stripped, a longer digit string is the larger number, and strings of
        // equal length compare as text in numeric order. "5.10" against "5.9" gives 1.
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}
