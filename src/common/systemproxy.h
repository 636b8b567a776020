#pragma once

#include <QNetworkProxyFactory>
#include <QProcessEnvironment>

// The proxies the system names for a request: on Windows the user's Internet settings (with
// automatic detection and a configuration script), then the machine's WinHTTP setting, which
// is what runs as SYSTEM have; elsewhere the variables curl reads. One file per system, chosen
// in CMake; the rules over the variables are the same everywhere and tested on every system.
class SystemProxy : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

    // The proxy the variables name for url, as curl reads them: "http_proxy" for http (lower
    // case only), "https_proxy" or "HTTPS_PROXY" for https, then "all_proxy" or "ALL_PROXY";
    // "no_proxy" or "NO_PROXY" lists hosts (and the domains below them; "*" for all) that are
    // reached directly. A proxy without a scheme is an HTTP proxy; "socks5://" and "socks5h://"
    // are SOCKS 5; without a port, 1080. No proxy: a list with the direct connection alone.
    static QList<QNetworkProxy> fromVariables(const QUrl &url, const QProcessEnvironment &variables);

    // The proxy a WinHTTP setting names for url ("netsh winhttp set proxy": proxies is
    // "host:port" for every scheme or "http=host:port;https=host:port", bypass a ";" list of
    // names with "*" wildcards and "<local>" for names without a dot). No proxy: the direct
    // connection alone.
    static QList<QNetworkProxy> fromWinHttp(const QUrl &url, const QString &proxies, const QString &bypass);

    // A proxy written as curl takes it ("host:port", "http://user:password@host:port",
    // "socks5://host"); invalid (type DefaultProxy) when it cannot be used.
    static QNetworkProxy parse(const QString &text);
};
