#include "systemproxy.h"

QList<QNetworkProxy> SystemProxy::queryProxy(const QNetworkProxyQuery &query)
{
    // Qt asks WinHTTP: the user's Internet settings (automatic detection, a configuration
    // script, a named proxy and its exceptions), and when the user has none (a service, SYSTEM)
    // the machine's setting of "netsh winhttp set proxy".
    return QNetworkProxyFactory::systemProxyForQuery(query);
}
