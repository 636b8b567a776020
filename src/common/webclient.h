#pragma once

#include "retrypolicy.h"
#include "webclock.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QUrl>

#include <functional>

class QNetworkReply;

// What every request of a program goes through, and what the requests of one run share: the
// product's User-Agent, answers never compressed (nothing is inflated past its bound), redirects
// followed a few hops and never from https to http, the proxy (the system's, or the one
// "service.ini" names for runs that have none), the proxy's sign-in for this run, the number of
// requests a busy server takes at once, and the clock of the waits between tries. Lives in the
// thread whose event loop runs its requests.
class WebClient : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        QString program;    // "install", "uninstall", "update"
        QString productKey; // "TesmarQLV", "TesmarKD"
        // "service.ini" [proxy] url: empty for the system's proxies, "direct" for none, or a
        // proxy as curl writes it ("http://host:port").
        QString proxy;
        int silenceMs = 60 * 1000; // an answer that sends nothing for so long has failed
        // A request not connected within this has failed: until the TLS handshake is done, the
        // body is on its way or the answer's headers arrive (Qt 5 tells of nothing earlier).
        int connectMs = 15 * 1000;
        WebClock *clock = nullptr; // the system's when none
        int tries = RetryPolicy::tries; // of each request, the first included ("network/tries")
    };

    // Asks for the proxy's sign-in, at most once a run: true with the user name and password, or
    // false when the user declined (or nobody can be asked). Called in the client's thread.
    using SignInAsker = std::function<bool(const QString &proxy, QString *user, QString *password)>;

    static constexpr int maxRedirects = 5;

    explicit WebClient(const Setup &setup, QObject *parent = nullptr);

    QNetworkAccessManager &manager() { return *m_manager; }
    WebClock &clock() { return *m_clock; }
    const Setup &setup() const { return m_setup; }

    // A request as this client sends it.
    QNetworkRequest request(const QUrl &url, bool http2 = false) const;

    void setSignInAsker(const SignInAsker &asker) { m_asker = asker; }
    // After the proxy refused the sign-in it was given (or the logged-on user's, which Qt tries
    // first where the scheme allows it): asks once a run. True when there is a new one to try.
    bool askSignIn(const QString &proxy);
    // Whether this run has a proxy sign-in of the user's to give.
    bool signedIn() const { return !m_user.isEmpty(); }

    // How many requests at once: what the caller wants, halved (never below 1) for each time a
    // server answered 429 in this run, before or after.
    int limit() const { return qMax(1, m_wanted >> qMin(m_halvings, 30)); }
    void setLimit(int wanted) { m_wanted = qMax(1, wanted); }
    void halveLimit();

    // The proxy a request for url goes through, for the log: "direct" or "proxy HOST:PORT".
    QString route(const QUrl &url);

    // After a handshake failed for want of an issuer: asks the system for a root that completes
    // chain (Windows' chain engine fetches the roots it trusts but has not cached yet); a root
    // the system trusts is added to this run's authorities. True when one was added, once per
    // root: the request may be tried again.
    bool learnRoot(const QList<QSslCertificate> &chain);

    // "TesmarQLV-update/5.1.3.0 (Windows 10.0; x64)": the product, the program, its version and
    // the system, from the names Qt gives them ("winnt", "10.0.19045", "x86_64").
    static QByteArray userAgent(const QString &productKey, const QString &program, const QString &version,
                                const QString &kernelType, const QString &kernelVersion, const QString &architecture);

private:
    void proxySignInRequired(const QNetworkProxy &proxy, QAuthenticator *authenticator);

    Setup m_setup;
    QNetworkAccessManager *m_manager = nullptr;
    WebClock *m_clock = nullptr;
    QByteArray m_userAgent;
    SignInAsker m_asker;
    bool m_asked = false;
    QString m_user;
    QString m_password;
    int m_wanted = 1;
    int m_halvings = 0;
    QSet<QString> m_routesLogged;
    QSet<QByteArray> m_learnedRoots;
};
