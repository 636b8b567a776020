#include "systemproxy.h"

#include "logging.h"

#include <QRegularExpression>
#include <QUrl>

namespace {
QString variable(const QProcessEnvironment &variables, const char *lower, const char *upper)
{
    const QString value = variables.value(QString::fromLatin1(lower)).trimmed();
    if (!value.isEmpty() || !upper)
        return value;
    return variables.value(QString::fromLatin1(upper)).trimmed();
}

bool bypassed(const QString &host, const QString &list)
{
    const QString name = host.toLower();
    const QStringList entries = list.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString entry : entries) {
        entry = entry.trimmed().toLower();
        if (entry == QLatin1String("*"))
            return true;
        // "host:port" and "[address]" name the host alone here.
        if (entry.startsWith(QLatin1Char('['))) {
            entry = entry.mid(1, entry.indexOf(QLatin1Char(']')) - 1);
        } else if (entry.count(QLatin1Char(':')) == 1) {
            entry = entry.left(entry.indexOf(QLatin1Char(':')));
        }
        if (entry.startsWith(QLatin1Char('.')))
            entry = entry.mid(1);
        if (entry.isEmpty())
            continue;
        if (name == entry || name.endsWith(QLatin1Char('.') + entry))
            return true;
    }
    return false;
}
} // namespace

QNetworkProxy SystemProxy::parse(const QString &text)
{
    QString value = text.trimmed();
    if (value.isEmpty())
        return QNetworkProxy(QNetworkProxy::DefaultProxy);
    if (!value.contains(QLatin1String("://")))
        value.prepend(QStringLiteral("http://"));
    const QUrl url(value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    QNetworkProxy::ProxyType type = QNetworkProxy::DefaultProxy;
    if (scheme == QLatin1String("http"))
        type = QNetworkProxy::HttpProxy;
    else if (scheme == QLatin1String("socks5") || scheme == QLatin1String("socks5h"))
        type = QNetworkProxy::Socks5Proxy;
    if (!url.isValid() || url.host().isEmpty() || type == QNetworkProxy::DefaultProxy) {
        qCWarning(lcNetwork).noquote() << "proxy not used, not a proxy of a kind the programs speak:" << text.left(200);
        return QNetworkProxy(QNetworkProxy::DefaultProxy);
    }
    QNetworkProxy proxy(type, url.host(), quint16(url.port(1080)), url.userName(QUrl::FullyDecoded), url.password(QUrl::FullyDecoded));
    if (scheme == QLatin1String("socks5h"))
        proxy.setCapabilities(proxy.capabilities() | QNetworkProxy::HostNameLookupCapability);
    return proxy;
}

QList<QNetworkProxy> SystemProxy::fromVariables(const QUrl &url, const QProcessEnvironment &variables)
{
    const QList<QNetworkProxy> direct{QNetworkProxy(QNetworkProxy::NoProxy)};
    if (bypassed(url.host(), variable(variables, "no_proxy", "NO_PROXY")))
        return direct;
    const QString scheme = url.scheme().toLower();
    // curl reads "http_proxy" in lower case only: a CGI program's environment carries the
    // request's "Proxy" header as HTTP_PROXY.
    QString named = scheme == QLatin1String("https") ? variable(variables, "https_proxy", "HTTPS_PROXY")
                                                     : variable(variables, "http_proxy", nullptr);
    if (named.isEmpty())
        named = variable(variables, "all_proxy", "ALL_PROXY");
    if (named.isEmpty())
        return direct;
    const QNetworkProxy proxy = parse(named);
    if (proxy.type() == QNetworkProxy::DefaultProxy)
        return direct;
    return {proxy};
}

QList<QNetworkProxy> SystemProxy::fromWinHttp(const QUrl &url, const QString &proxies, const QString &bypass)
{
    const QList<QNetworkProxy> direct{QNetworkProxy(QNetworkProxy::NoProxy)};
    const QString host = url.host().toLower();
    const QStringList exceptions = bypass.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts);
    for (const QString &exception : exceptions) {
        const QString pattern = exception.trimmed().toLower();
        if (pattern == QLatin1String("<local>") ? !host.contains(QLatin1Char('.'))
                                                : QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(host).hasMatch())
            return direct;
    }
    const QString scheme = url.scheme().toLower();
    QString forAll;
    QString forScheme;
    for (const QString &entry : proxies.split(QRegularExpression(QStringLiteral("[;\\s]+")), Qt::SkipEmptyParts)) {
        const int equals = entry.indexOf(QLatin1Char('='));
        if (equals < 0)
            forAll = entry;
        else if (entry.left(equals).trimmed().toLower() == scheme)
            forScheme = entry.mid(equals + 1);
    }
    const QString named = forScheme.isEmpty() ? forAll : forScheme;
    if (named.isEmpty())
        return direct;
    // WinHTTP speaks HTTP to its proxies, whatever the entry's own scheme says.
    QString address = named.trimmed();
    const int separator = address.indexOf(QStringLiteral("://"));
    if (separator >= 0)
        address = address.mid(separator + 3);
    const QNetworkProxy proxy = parse(QStringLiteral("http://") + address);
    if (proxy.type() == QNetworkProxy::DefaultProxy)
        return direct;
    // Without a port WinHTTP takes 80, not curl's 1080.
    QNetworkProxy chosen = proxy;
    if (QUrl(QStringLiteral("http://") + address).port() < 0)
        chosen.setPort(80);
    return {chosen};
}
