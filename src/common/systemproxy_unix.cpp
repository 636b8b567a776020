#include "systemproxy.h"

QList<QNetworkProxy> SystemProxy::queryProxy(const QNetworkProxyQuery &query)
{
    return fromVariables(query.url(), QProcessEnvironment::systemEnvironment());
}
