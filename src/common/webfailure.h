#pragma once

#include <QMetaType>
#include <QString>

// Why a request failed, as the log and the window say it: which side refused (the proxy or the
// server), the HTTP status on every protocol, the name that was not found, a TLS failure, a busy
// server and when to come back, a web page where content was expected.
class WebFailure
{
public:
    enum class Kind {
        None,
        Refused,        // the connection was refused
        Dropped,        // the connection was closed or reset before the answer was complete
        TimedOut,       // no connection within the bound, or nothing received for too long
        NameNotFound,   // the host name did not resolve
        Tls,            // the handshake or the certificate failed
        ProxyRefused,   // the proxy could not be reached or closed the connection
        ProxySignIn,    // the proxy asks for a sign-in that was not given
        Status,         // the server answered with a status that is not content
        Busy,           // the server asked to come back later than a run waits
        WebPage,        // a web page answered where a manifest or a file was expected
        TooLarge,       // the answer was, or announced, more than it may be
        WrongPart,      // a resumed answer was not the part asked for
        Redirect,       // a redirection to a less safe scheme, or too many of them
        Write,          // what arrived could not be written
        Cancelled,
        Other,
    };

    WebFailure() = default;
    WebFailure(Kind kind, const QString &detail, int status = 0);

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    QString detail() const { return m_detail; }
    bool isFailure() const { return m_kind != Kind::None; }
    // Whether trying again may help: a dropped or refused connection, a time-out, a name not
    // found (yet), a proxy that did not answer, and the statuses 408, 429, 500, 502, 503, 504.
    bool passing() const;
    // Seconds the server asked to wait (Retry-After), 0 when it did not.
    qint64 retryAfterSeconds() const { return m_retryAfter; }
    void setRetryAfterSeconds(qint64 seconds) { m_retryAfter = seconds; }

    // One line for the log, in English.
    QString logText() const;
    // A short reason for the window, in its language.
    QString userText(bool chinese) const;

private:
    Kind m_kind = Kind::None;
    int m_status = 0;
    qint64 m_retryAfter = 0;
    QString m_detail;
};

Q_DECLARE_METATYPE(WebFailure)
