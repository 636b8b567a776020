/*
 * Classifies a failed request and turns it into a line for the log and a short message for the
 * user. passing() tells which failures deserve another try: connection-level failures always, a
 * Status only when RetryPolicy counts its code as passing. TLS, the proxy's sign-in, wrong
 * answers, writes and cancellation are not retried. logText keeps the detail and the numbers;
 * userText drops them, and for None, Cancelled and Other it returns an empty string.
 */
#include "webfailure.h"

#include "retrypolicy.h"

WebFailure::WebFailure(Kind kind, const QString &detail, int status)
    : m_kind(kind)
    , m_status(status)
    , m_detail(detail)
{
}

bool WebFailure::passing() const
{
    // Every kind not listed, Busy and ProxySignIn among them, falls to the default and gives
    // false.
    switch (m_kind) {
    case Kind::Refused:
    case Kind::Dropped:
    case Kind::TimedOut:
    case Kind::NameNotFound:
    case Kind::ProxyRefused:
        return true;
    case Kind::Status:
        return RetryPolicy::passingStatus(m_status);
    default:
        return false;
    }
}

QString WebFailure::logText() const
{
    switch (m_kind) {
    case Kind::None: return QString();
    case Kind::Refused: return QStringLiteral("the connection was refused: %1").arg(m_detail);
    case Kind::Dropped: return QStringLiteral("the connection was dropped: %1").arg(m_detail);
    case Kind::TimedOut: return QStringLiteral("timed out: %1").arg(m_detail);
    case Kind::NameNotFound: return QStringLiteral("the name was not found: %1").arg(m_detail);
    case Kind::Tls: return QStringLiteral("TLS failed: %1").arg(m_detail);
    case Kind::ProxyRefused: return QStringLiteral("the proxy refused: %1").arg(m_detail);
    case Kind::ProxySignIn: return QStringLiteral("the proxy asks for a sign-in: %1").arg(m_detail);
    case Kind::Status:
        // A positive m_retryAfter turns a status line into a busy line. Otherwise a detail that is
        // present follows the code after one space: 503 with "Service Unavailable" gives "the
        // server answered 503 Service Unavailable".
        if (m_retryAfter > 0)
            return QStringLiteral("server busy, retry after %1 s (the server answered %2)").arg(m_retryAfter).arg(m_status);
        return QStringLiteral("the server answered %1%2").arg(m_status).arg(m_detail.isEmpty() ? QString() : QStringLiteral(" ") + m_detail);
    case Kind::Busy: return QStringLiteral("server busy, retry after %1 s: %2").arg(m_retryAfter).arg(m_detail);
    case Kind::WebPage: return QStringLiteral("a web page answered: the network may ask you to sign in (%1)").arg(m_detail);
    case Kind::TooLarge: return QStringLiteral("more than expected: %1").arg(m_detail);
    case Kind::WrongPart: return QStringLiteral("not the part asked for: %1").arg(m_detail);
    case Kind::Redirect: return QStringLiteral("redirection refused: %1").arg(m_detail);
    case Kind::Write: return QStringLiteral("cannot write: %1").arg(m_detail);
    case Kind::Cancelled: return QStringLiteral("cancelled");
    case Kind::Other: return m_detail;
    }
    // Reached only for a value outside the enum.
    return m_detail;
}

QString WebFailure::userText(bool chinese) const
{
    switch (m_kind) {
    case Kind::Refused:
    case Kind::Dropped:
    case Kind::TimedOut:
        return chinese ? QStringLiteral("无法连接服务器") : QStringLiteral("The server cannot be reached");
    case Kind::NameNotFound:
        return chinese ? QStringLiteral("找不到服务器") : QStringLiteral("The server was not found");
    case Kind::Tls:
        return chinese ? QStringLiteral("安全连接失败") : QStringLiteral("The secure connection failed");
    case Kind::ProxyRefused:
        return chinese ? QStringLiteral("代理服务器拒绝连接") : QStringLiteral("The proxy refused the connection");
    case Kind::ProxySignIn:
        return chinese ? QStringLiteral("代理服务器要求登录") : QStringLiteral("The proxy asks for a sign-in");
    case Kind::Status:
        // A status that RetryPolicy counts as passing reads as busy; any other shows its number.
        if (RetryPolicy::passingStatus(m_status))
            return chinese ? QStringLiteral("服务器繁忙") : QStringLiteral("The server is busy");
        return chinese ? QStringLiteral("服务器返回 %1").arg(m_status) : QStringLiteral("The server answered %1").arg(m_status);
    case Kind::Busy:
        // Seconds round up to whole minutes, never below 1: 0 or 30 s gives 1 min, 61 s gives 2,
        // 120 s gives 2.
        return chinese ? QStringLiteral("服务器繁忙，请 %1 分钟后再试").arg(qMax<qint64>(1, (m_retryAfter + 59) / 60))
                       : QStringLiteral("The server is busy, try again in %1 min").arg(qMax<qint64>(1, (m_retryAfter + 59) / 60));
    case Kind::WebPage:
        return chinese ? QStringLiteral("网络可能要求先登录") : QStringLiteral("The network may ask you to sign in");
    case Kind::TooLarge:
    case Kind::WrongPart:
        return chinese ? QStringLiteral("服务器的回答有误") : QStringLiteral("The server's answer was wrong");
    case Kind::Redirect:
        return chinese ? QStringLiteral("服务器的转向不安全") : QStringLiteral("The server redirected unsafely");
    case Kind::Write:
        return chinese ? QStringLiteral("无法写入文件") : QStringLiteral("A file cannot be written");
    // These kinds have no text of their own: the caller gets an empty string.
    case Kind::None:
    case Kind::Cancelled:
    case Kind::Other:
        break;
    }
    return QString();
}
