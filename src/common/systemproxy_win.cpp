#include "systemproxy.h"

#include <windows.h>
#include <winhttp.h>

namespace {
QString taken(LPWSTR text)
{
    const QString value = text ? QString::fromWCharArray(text) : QString();
    if (text)
        GlobalFree(text);
    return value;
}
} // namespace

QList<QNetworkProxy> SystemProxy::queryProxy(const QNetworkProxyQuery &query)
{
    // Qt asks WinHTTP for the user's Internet settings: automatic detection, a configuration
    // script, a named proxy and its exceptions.
    const QList<QNetworkProxy> users = QNetworkProxyFactory::systemProxyForQuery(query);
    if (users.size() != 1 || users.first().type() != QNetworkProxy::NoProxy)
        return users;
    // Runs as SYSTEM (a deployment tool's) have no user's settings worth the name: the machine's
    // WinHTTP setting ("netsh winhttp set proxy") is theirs, which Qt does not ask for once the
    // user's settings could be read.
    WINHTTP_PROXY_INFO machine{};
    if (!WinHttpGetDefaultProxyConfiguration(&machine))
        return users;
    const QString proxies = taken(machine.lpszProxy);
    const QString bypass = taken(machine.lpszProxyBypass);
    if (machine.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || proxies.isEmpty())
        return users;
    return fromWinHttp(query.url(), proxies, bypass);
}
