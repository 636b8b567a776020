/*
 * Reports an installation to the ops server. send reads the machine's MAC address and CPU name,
 * builds the report URL with address, posts an empty body to it, and returns the URL for logging.
 */
#include "installreport.h"

#include "logging.h"
#include "serveraddress.h"
#include "xfunc.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QUrlQuery>

QUrl InstallReport::send(QObject *owner, const QString &mark)
{
    MachineInfo info;
    XFunc::getCpuInfo(info);
    const QUrl url = address(ServerAddress::ops(), mark, XFunc::getMacAddress(), info.cpuName);
    post(owner, url);
    qCDebug(lcInstall) << "qD" << url;
    return url;
}

void InstallReport::post(QObject *owner, const QUrl &url)
{
    // The manager is parented to owner, so it lives as long as owner does; the reply is never
    // read.
    auto *manager = new QNetworkAccessManager(owner);
    manager->post(QNetworkRequest(url), QByteArray());
}

QUrl InstallReport::address(const QString &server, const QString &mark, const QString &macAddress, const QString &cpuName)
{
    QUrl url(server + QStringLiteral("/clientChannel/clientChannelInfo"));
    QUrlQuery query;
    // An empty mark still travels as "mark=": a null text would drop the "=".
    query.addQueryItem(QStringLiteral("mark"), mark.isNull() ? QStringLiteral("") : mark);
    // Both values pass through XFunc::encodeUrl before QUrlQuery adds them.
    query.addQueryItem(QStringLiteral("macAddr"), XFunc::encodeUrl(macAddress));
    query.addQueryItem(QStringLiteral("cpu"), XFunc::encodeUrl(cpuName));
    url.setQuery(query);
    return url;
}
