#include "serveraddress.h"

#include "basewidget.h"
#include "logging.h"

#include <QDir>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace {
QString fromServiceFile(const QString &key, const QString &fallback)
{
    const QSettings service(BaseWidget::programDir() + QStringLiteral("/service.ini"), QSettings::IniFormat);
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
    const QSettings service(BaseWidget::programDir() + QStringLiteral("/service.ini"), QSettings::IniFormat);
    const QString file = service.value(QStringLiteral("server/ca")).toString();
    QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
    bool ok = true;
    if (!file.isEmpty()) {
        const QString path = QDir(BaseWidget::programDir()).absoluteFilePath(file);
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
        if (extra.isEmpty()) {
            ok = false;
            if (error)
                *error = QStringLiteral("no certificate in %1").arg(path);
            qCDebug(lcBranding) << "server/ca: no certificate in" << path;
        }
        authorities += extra;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(authorities);
    QSslConfiguration::setDefaultConfiguration(configuration);
    return ok;
}
