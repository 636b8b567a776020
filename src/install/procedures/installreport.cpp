#include "installreport.h"

#include "logging.h"
#include "xfunc.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

QUrl InstallReport::send(QObject *owner, const QString &server, const QString &mark, QNetworkReply **reply)
{
    MachineInfo info;
    XFunc::getCpuInfo(info);
    const QUrl url = address(server, mark, XFunc::getMacAddress(), info.cpuName);
    QNetworkReply *request = post(owner, url);
    if (reply)
        *reply = request;
    qCDebug(lcInstall) << "qD" << url;
    return url;
}

QNetworkReply *InstallReport::post(QObject *owner, const QUrl &url)
{
    auto *manager = new QNetworkAccessManager(owner);
    QNetworkRequest request(url);
    // An unattended installation waits for the answer before it ends; a server that never
    // answers must not hold it.
    request.setTransferTimeout(15000);
    return manager->post(request, QByteArray());
}

QUrl InstallReport::address(const QString &server, const QString &mark, const QString &macAddress, const QString &cpuName)
{
    QUrl url(server + QStringLiteral("/clientChannel/clientChannelInfo"));
    QUrlQuery query;
    // An empty mark still travels as "mark=": a null text would drop the "=".
    query.addQueryItem(QStringLiteral("mark"), mark.isNull() ? QStringLiteral("") : mark);
    query.addQueryItem(QStringLiteral("macAddr"), XFunc::encodeUrl(macAddress));
    query.addQueryItem(QStringLiteral("cpu"), XFunc::encodeUrl(cpuName));
    url.setQuery(query);
    return url;
}
