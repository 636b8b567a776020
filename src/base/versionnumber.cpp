#include "versionnumber.h"

#include <QRegularExpression>

bool VersionNumber::isPlain(const QString &version)
{
    static const QRegularExpression plain(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return version.size() <= maxLength && plain.match(version).hasMatch();
}
