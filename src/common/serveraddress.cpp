#include "serveraddress.h"

#include "bundle.h"
#include "logging.h"
#include "programfolder.h"
#include "servicesettings.h"

#include <QDir>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>

QString ServerAddress::ops()
{
    return ServiceSettings::read(ProgramFolder::path()).ops;
}

QString ServerAddress::web()
{
    return ServiceSettings::read(ProgramFolder::path()).web;
}

namespace {
// A file of a few authorities is a few kilobytes.
constexpr qint64 maxCaFileSize = 1024 * 1024;
} // namespace

bool ServerAddress::trustConfiguredCa(QString *error)
{
    const QString value = ServiceSettings::read(ProgramFolder::path()).ca;
    QList<QSslCertificate> extra;
    QString why;
    if (!value.isEmpty() && ProgramFolder::bundle()) {
        // A single-file installer's authorities are a file it carries, by its bare name.
        bool found = false;
        const QByteArray pem = ProgramFolder::bundle()->read(value, maxCaFileSize, &found);
        extra = QSslCertificate::fromData(pem, QSsl::Pem);
        if (extra.isEmpty())
            why = found ? QStringLiteral("no certificate in %1").arg(value) : QStringLiteral("the installer carries no file %1").arg(value);
        if (extra.isEmpty())
            qCWarning(lcBranding).noquote() << "server/ca refused:" << why;
    } else if (!value.isEmpty()) {
        QString path = caFile(ProgramFolder::path(), value, &why);
        if (!path.isEmpty() && !ProgramFolder::mayRead(path)) {
            why = QStringLiteral("not the administrators' file: %1").arg(path);
            path.clear();
        }
        if (!path.isEmpty()) {
            extra = QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
            if (extra.isEmpty())
                why = QStringLiteral("no certificate in %1").arg(path);
        }
        if (extra.isEmpty())
            qCWarning(lcBranding).noquote() << "server/ca refused:" << why;
    }
    // The list is set, never left to Qt's loading on demand: that hands OpenSSL the certificate
    // folders of Unix systems on Windows too ("/etc/ssl/certs/" and the like, folders on the
    // current drive that any user may create), whose authorities the programs would then trust.
    // The system's own authorities stay; a root Windows has not cached yet is asked of its chain
    // engine when a handshake needs it.
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslConfiguration::systemCaCertificates() + extra);
    QSslConfiguration::setDefaultConfiguration(configuration);
    if (!extra.isEmpty())
        qCDebug(lcBranding) << "server/ca:" << extra.size() << "authorities added";
    if (!why.isEmpty() && error)
        *error = why;
    return why.isEmpty();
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
