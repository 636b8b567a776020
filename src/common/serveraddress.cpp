#include "serveraddress.h"

#include "inifile.h"
#include "logging.h"
#include "programfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslSocket>

namespace {
QString fromServiceFile(const QString &key, const QString &fallback)
{
    const QVariantMap service = IniFile::read(ProgramFolder::path() + QStringLiteral("/service.ini"));
    QString address = service.value(key, fallback).toString();
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    return address;
}
} // namespace

QString ServerAddress::ops()
{
    return fromServiceFile(QStringLiteral("server/ops"), QStringLiteral(SUITE_OPS_SERVER));
}

QString ServerAddress::web()
{
    return fromServiceFile(QStringLiteral("server/web"), QStringLiteral(SUITE_WEB_SERVER));
}

bool ServerAddress::trustConfiguredCa(QString *error)
{
    const QVariantMap service = IniFile::read(ProgramFolder::path() + QStringLiteral("/service.ini"));
    const QString value = service.value(QStringLiteral("server/ca")).toString();
    if (value.isEmpty())
        return true;
    QString why;
    const QString path = caFile(ProgramFolder::path(), value, &why);
    QList<QSslCertificate> extra;
    if (!path.isEmpty()) {
        extra = QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        if (extra.isEmpty())
            why = QStringLiteral("no certificate in %1").arg(path);
    }
    if (extra.isEmpty()) {
        qCWarning(lcBranding).noquote() << "server/ca refused:" << why;
        if (error)
            *error = why;
        return false;
    }
    // Added to the defaults, not set: QSslConfiguration::setCaCertificates and addCaCertificates
    // both end the loading of system roots on demand, this one leaves it on.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QSslSocket::addDefaultCaCertificates(extra);
    QT_WARNING_POP
    qCDebug(lcBranding) << "server/ca:" << extra.size() << "authorities from" << path;
    return true;
}

QString ServerAddress::caFile(const QString &programDir, const QString &value, QString *why)
{
    QString reason;
    // Either separator counts, whatever the system: the value may have been written on Windows.
    const QString relative = QDir::cleanPath(QString(value).replace(QLatin1Char('\\'), QLatin1Char('/')));
    const QString inside = QFileInfo(programDir).canonicalFilePath();
    QString path;
    if (relative.startsWith(QLatin1Char('/')) || relative.contains(QLatin1Char(':')))
        reason = QStringLiteral("not a path inside the program's folder: %1");
    else if (relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")))
        reason = QStringLiteral("a path that climbs out of the program's folder: %1");
    else {
        path = QFileInfo(inside + QLatin1Char('/') + relative).canonicalFilePath();
        if (path.isEmpty())
            reason = QStringLiteral("no such file in the program's folder: %1");
        else if (inside.isEmpty() || !path.startsWith(inside + QLatin1Char('/')))
            reason = QStringLiteral("a file outside the program's folder: %1");
    }
    if (reason.isEmpty())
        return path;
    if (why)
        *why = reason.arg(value);
    return QString();
}
