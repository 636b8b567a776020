#include "filename.h"

#include <QStringList>

namespace {

// Whether Windows takes name, one part of a path, for a device.
bool isDevice(const QString &name)
{
    // Windows looks at the part before the first dot ("nul..txt" is NUL), drops the blanks at its
    // end ("CON .txt" is CON) and ignores case. Upper-cased by Unicode's rules, so that a letter
    // that only upper-cases to one of the device's ("ı" to "I") is a device here too.
    QString base = name.left(name.indexOf(QLatin1Char('.')));
    while (base.endsWith(QLatin1Char(' ')))
        base.chop(1);
    base = base.toUpper();
    static const QStringList devices{QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                                     QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (devices.contains(base))
        return true;
    // COM0 and LPT0 are on Windows' list of reserved names, whether or not a given version opens
    // them as devices: refusing them costs a package nothing. Windows counts the superscripts
    // ¹ ² ³ as digits of these names.
    if (base.size() != 4 || !(base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT"))))
        return false;
    const QChar number = base.at(3);
    return (number >= QLatin1Char('0') && number <= QLatin1Char('9')) || number == QChar(0x00B9) || number == QChar(0x00B2)
        || number == QChar(0x00B3);
}

} // namespace

bool FileName::portable(const QString &path)
{
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || QStringLiteral("<>:\"|?*").contains(c))
            return false;
    }
    QString name = path;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            continue;
        if (part.endsWith(QLatin1Char('.')) || part.endsWith(QLatin1Char(' ')) || isDevice(part))
            return false;
    }
    return true;
}
