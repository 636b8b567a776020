#include "installreport.h"

#include "logging.h"
#include "webclient.h"
#include "webrequest.h"
#include "xfunc.h"

#include <QUrlQuery>

WebRequest *InstallReport::send(WebClient &client, const QString &server, const QString &mark)
{
    MachineInfo info;
    XFunc::getCpuInfo(info);
    const QUrl url = address(server, mark, XFunc::getMacAddress(), info.cpuName);
    qCDebug(lcInstall) << "qD" << url;
    return post(client, url);
}

WebRequest *InstallReport::post(WebClient &client, const QUrl &url)
{
    auto *request = new WebRequest(client, &client);
    QObject::connect(request, &WebRequest::finished, request, &QObject::deleteLater);
    WebRequest::Spec spec;
    spec.url = url;
    spec.method = "POST";
    // What the server has always been sent with the empty body.
    spec.contentType = "application/x-www-form-urlencoded";
    // Nothing of the answer is used: a small bound, and any page will do.
    spec.maxSize = 64 * 1024;
    spec.content = false;
    spec.tries = tries;
    request->start(spec);
    return request;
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
