/*
 * Carries what the requests of one run share. The constructor fixes the User-Agent and the proxy
 * once, and request() stamps each request with them. The manager's proxyAuthenticationRequired
 * signal reaches proxySignInRequired, which hands over the credentials that askSignIn collected at
 * most once. limit, route and learnRoot keep per-run state (the 429 halvings, the routes already
 * logged, the roots already tried), so a repeated failure changes later behaviour or logs only
 * once. learnRoot changes the process-wide default TLS configuration, so it affects every request
 * made after it.
 */
#include "webclient.h"

#include "logging.h"
#include "platform.h"
#include "systemproxy.h"
#include "webfailure.h"

#include <QAuthenticator>
#include <QNetworkProxyQuery>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSysInfo>

WebClient::WebClient(const Setup &setup, QObject *parent)
    : QObject(parent)
    , m_setup(setup)
    , m_manager(new QNetworkAccessManager(this))
    , m_clock(setup.clock ? setup.clock : &WebClock::system())
{
    // For queued connections and signal spies, which find the type by its name.
    qRegisterMetaType<WebFailure>();
    // The version is the build's SUITE_VERSION; the system parts are Qt's raw names, which
    // userAgent shortens.
    m_userAgent = userAgent(setup.productKey, setup.program, QStringLiteral(SUITE_VERSION), QSysInfo::kernelType(),
                            QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture());
    const QString proxy = setup.proxy.trimmed();
    // "direct" in any case means no proxy, and a proxy URL that parses is used as given. Anything
    // else, an empty value included, falls back to the system's proxies through a SystemProxy
    // factory, which the manager takes ownership of.
    if (proxy.compare(QLatin1String("direct"), Qt::CaseInsensitive) == 0) {
        m_manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    } else if (!proxy.isEmpty() && SystemProxy::parse(proxy).type() != QNetworkProxy::DefaultProxy) {
        m_manager->setProxy(SystemProxy::parse(proxy));
    } else {
        if (!proxy.isEmpty())
            qCWarning(lcNetwork).noquote() << "[proxy] url is not a proxy; the system's proxies are used";
        m_manager->setProxyFactory(new SystemProxy);
    }
    connect(m_manager, &QNetworkAccessManager::proxyAuthenticationRequired, this, &WebClient::proxySignInRequired);
}

QNetworkRequest WebClient::request(const QUrl &url, bool http2) const
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", m_userAgent);
    // Said, Qt inflates nothing: a few bytes of gzip cannot become gigabytes here.
    request.setRawHeader("Accept-Encoding", "identity");
    // NoLessSafeRedirectPolicy refuses a hop from https to http; a request that needs more than
    // maxRedirects hops fails.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maxRedirects);
    // HTTP/2 only where TLS negotiates it: a plain server would be sent an upgrade it may not take.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, http2 && url.scheme() == QLatin1String("https"));
    return request;
}

void WebClient::proxySignInRequired(const QNetworkProxy &proxy, QAuthenticator *authenticator)
{
    // Nothing set: Qt answers NTLM and Negotiate with the logged-on user's own credentials.
    if (m_user.isEmpty())
        return;
    qCDebug(lcNetwork).noquote() << "signing in at the proxy" << QStringLiteral("%1:%2").arg(proxy.hostName()).arg(proxy.port());
    authenticator->setUser(m_user);
    authenticator->setPassword(m_password);
}

bool WebClient::askSignIn(const QString &proxy)
{
    // m_asked is set before the asker runs, so a prompt that was declined or failed is never shown
    // again this run. An empty user name counts as declined and keeps any earlier credentials.
    if (m_asked || !m_asker)
        return false;
    m_asked = true;
    QString user;
    QString password;
    if (!m_asker(proxy, &user, &password) || user.isEmpty())
        return false;
    // For this run only: never written anywhere.
    m_user = user;
    m_password = password;
    return true;
}

void WebClient::halveLimit()
{
    // limit() is m_wanted shifted right once per halving, never below 1: a wanted 8 gives 4, 2, 1,
    // 1, and the log line appears only while the value still changes.
    const int before = limit();
    ++m_halvings;
    if (limit() != before)
        qCInfo(lcNetwork).noquote() << "the server asks for fewer requests: at most" << limit() << "at once from now on";
}

QString WebClient::route(const QUrl &url)
{
    QList<QNetworkProxy> proxies;
    // With a factory, the first proxy it returns for url is the route; otherwise the one fixed
    // proxy is. An empty list means direct.
    if (m_manager->proxyFactory())
        proxies = m_manager->proxyFactory()->queryProxy(QNetworkProxyQuery(url));
    else
        proxies = {m_manager->proxy()};
    const QNetworkProxy proxy = proxies.value(0, QNetworkProxy(QNetworkProxy::NoProxy));
    const QString route = proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::DefaultProxy
        ? QStringLiteral("direct")
        : QStringLiteral("proxy %1:%2").arg(proxy.hostName()).arg(proxy.port());
    // The key joins scheme, host and route, so a host is logged again only when its route changes.
    const QString key = url.scheme() + QLatin1Char('/') + url.host() + QLatin1Char('/') + route;
    if (!m_routesLogged.contains(key)) {
        m_routesLogged.insert(key);
        qCInfo(lcNetwork).noquote() << url.scheme() + QStringLiteral("://") + url.host() << "is reached" << route;
    }
    return route;
}

bool WebClient::learnRoot(const QList<QSslCertificate> &chain)
{
    QList<QByteArray> encoded;
    for (const QSslCertificate &certificate : chain)
        encoded.append(certificate.toDer());
    // The chain is passed as DER bytes, and an empty answer means the system found no root. The
    // root is remembered before the checks below, so every later call with it returns false even
    // when it was never added.
    const QByteArray root = Platform::systemRootFor(encoded);
    if (root.isEmpty() || m_learnedRoots.contains(root))
        return false;
    m_learnedRoots.insert(root);
    const QList<QSslCertificate> found = QSslCertificate::fromData(root, QSsl::Der);
    if (found.isEmpty())
        return false;
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // A root already among the default authorities gives false, because a retry would fail the
    // same way.
    if (configuration.caCertificates().contains(found.first()))
        return false;
    configuration.setCaCertificates(configuration.caCertificates() + found);
    QSslConfiguration::setDefaultConfiguration(configuration);
    qCInfo(lcNetwork).noquote() << "a root the system trusts, fetched through its chain engine:" << found.first().subjectDisplayName();
    return true;
}

QByteArray WebClient::userAgent(const QString &productKey, const QString &program, const QString &version,
                                const QString &kernelType, const QString &kernelVersion, const QString &architecture)
{
    const QString system = kernelType.compare(QLatin1String("winnt"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Windows")
        : kernelType.compare(QLatin1String("linux"), Qt::CaseInsensitive) == 0             ? QStringLiteral("Linux")
                                                                                          : kernelType;
    // Major and minor: "10.0" of "10.0.19045", "6.1" of "6.1.0-28-amd64".
    const QStringList numbers = kernelVersion.split(QLatin1Char('.'));
    // Example: "6.1.0-28-amd64" splits into "6", "1" and "0-28-amd64", giving "6.1"; "10" alone
    // stays "10", and a minor that starts with a non-digit is dropped.
    QString release = numbers.value(0);
    if (numbers.size() > 1) {
        QString minor;
        for (const QChar c : numbers.at(1)) {
            if (!c.isDigit())
                break;
            minor += c;
        }
        if (!minor.isEmpty())
            release += QLatin1Char('.') + minor;
    }
    const QString cpu = architecture == QLatin1String("x86_64") ? QStringLiteral("x64")
        : architecture == QLatin1String("i386")                  ? QStringLiteral("x86")
                                                                 : architecture;
    QString agent = QStringLiteral("%1-%2/%3 (%4 %5; %6)").arg(productKey.isEmpty() ? QStringLiteral("TesmarQLV") : productKey, program,
                                                              version, system, release, cpu);
    // A header value: printable ASCII only.
    QByteArray bytes;
    // Each UTF-16 unit outside 0x20 to 0x7e, non-ASCII letters included, becomes one '?'.
    for (const QChar c : agent)
        bytes += c.unicode() >= 0x20 && c.unicode() < 0x7f ? char(c.unicode()) : '?';
    return bytes;
}
