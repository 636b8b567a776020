#include "serveraddress.h"

#include "logging.h"
#include "programfolder.h"
#include "servicesettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslSocket>

QString ServerAddress::ops()
{
    return ServiceSettings::read(ProgramFolder::path()).ops;
}

QString ServerAddress::web()
{
    return ServiceSettings::read(ProgramFolder::path()).web;
}

bool ServerAddress::trustConfiguredCa(QString *error)
{
    const QString value = ServiceSettings::read(ProgramFolder::path()).ca;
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
