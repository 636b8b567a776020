#include "servicesettings.h"

#include "inifile.h"
#include "programfolder.h"
#include "retrypolicy.h"

#include <QVariantMap>

namespace {
QString address(const QVariantMap &service, const QString &key, const QString &fallback)
{
    QString value = service.value(key, fallback).toString();
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

int number(const QVariantMap &service, const QString &key, int least, int most, int fallback)
{
    bool ok = false;
    const int value = service.value(key).toInt(&ok);
    return ok && value >= least && value <= most ? value : fallback;
}
} // namespace

ServiceSettings ServiceSettings::read(const QString &programDir)
{
    // Beside the program, or carried by a single-file installer.
    bool found = false;
    const QByteArray text = ProgramFolder::read(programDir, QStringLiteral("service.ini"), IniFile::maxSize, &found);
    const QVariantMap service = found ? IniFile::parse(text, QByteArray(), programDir + QStringLiteral("/service.ini")) : QVariantMap();
    ServiceSettings settings;
    settings.ops = address(service, QStringLiteral("server/ops"), QStringLiteral(SUITE_OPS_SERVER));
    settings.web = address(service, QStringLiteral("server/web"), QStringLiteral(SUITE_WEB_SERVER));
    settings.bs = service.value(QStringLiteral("server/bs")).toString();
    settings.ca = service.value(QStringLiteral("server/ca")).toString();
    settings.updateTimeoutMs = number(service, QStringLiteral("update/timeout"), 1, 3600, 60) * 1000;
    settings.updateConnections = number(service, QStringLiteral("update/connections"), 1, 16, 4);
    settings.proxy = service.value(QStringLiteral("proxy/url")).toString().trimmed();
    settings.networkTries = number(service, QStringLiteral("network/tries"), 1, RetryPolicy::tries, RetryPolicy::tries);
    return settings;
}
