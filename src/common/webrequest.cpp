#include "webrequest.h"

#include "logging.h"
#include "platform.h"
#include "webclient.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <algorithm>
#include <cmath>

namespace {
// How much the network thread may hold for a request before it waits for the file: with 256 KiB
// the two threads handed over four times as often, for an eighth more CPU time on a 1 GiB file.
constexpr qint64 readBuffer = 1024 * 1024;
// What one read takes from it: still in the processor's cache when it is written.
constexpr qint64 block = 256 * 1024;

// A tag as a header may carry it: printable ASCII, bounded. Anything else is not sent.
bool isPlainTag(const QByteArray &tag)
{
    if (tag.isEmpty() || tag.size() > 512)
        return false;
    return std::all_of(tag.cbegin(), tag.cend(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// The tag kept beside a partial download; only one the programs wrote themselves counts.
QByteArray readTag(const QString &path)
{
    QFile file(path);
    if (!Platform::openOwnFile(file, QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray tag = file.read(513);
    return isPlainTag(tag) ? tag : QByteArray();
}

// A file made new where nothing may stand: whatever was at path (a link, a file with another
// name elsewhere) is removed as the entry it is, never written through.
bool createNew(QFile &file, const QString &path, QIODevice::OpenMode mode)
{
    file.close();
    // Set again: a file opened from a descriptor before has lost its name.
    file.setFileName(path);
    // Whatever could not be removed makes the open below fail: nothing is written through it.
    QFile::remove(path);
    return file.open(QIODevice::NewOnly | QIODevice::WriteOnly | mode);
}

// "bytes FIRST-LAST/TOTAL" of a Content-Range header; false when it is not of that form.
bool parseRange(const QByteArray &header, qint64 *first, qint64 *total)
{
    const QByteArray text = header.trimmed();
    if (!text.startsWith("bytes "))
        return false;
    const int dash = text.indexOf('-');
    const int slash = text.indexOf('/');
    if (dash < 0 || slash < dash)
        return false;
    bool ok = false;
    *first = text.mid(6, dash - 6).trimmed().toLongLong(&ok);
    if (!ok)
        return false;
    const QByteArray whole = text.mid(slash + 1).trimmed();
    *total = whole == "*" ? -1 : whole.toLongLong(&ok);
    return ok || whole == "*";
}

QString shown(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo);
}
} // namespace

WebRequest::WebRequest(WebClient &client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{
    m_silence.setSingleShot(true);
    m_connect.setSingleShot(true);
    connect(&m_silence, &QTimer::timeout, this, [this] {
        fail(WebFailure(WebFailure::Kind::TimedOut, QStringLiteral("nothing received for %1 s from %2")
                                                        .arg(m_silence.interval() / 1000.0)
                                                        .arg(m_spec.url.host())));
    });
    connect(&m_connect, &QTimer::timeout, this, [this] {
        fail(WebFailure(WebFailure::Kind::TimedOut,
                        QStringLiteral("no connection within %1 s to %2").arg(m_connect.interval() / 1000.0).arg(m_spec.url.host())));
    });
}

WebRequest::~WebRequest()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
    }
}

void WebRequest::start(const Spec &spec)
{
    Q_ASSERT(m_ended);
    m_spec = spec;
    // A file whose size is known is bounded by it, whatever else the caller allows.
    if (m_spec.exactSize >= 0 && (m_spec.maxSize < 0 || m_spec.maxSize > m_spec.exactSize))
        m_spec.maxSize = m_spec.exactSize;
    if (m_spec.tries <= 0)
        m_spec.tries = m_client.setup().tries;
    m_try = 0;
    m_ended = false;
    m_aborted = false;
    m_wholeOnce = false;
    m_restartedWhole = false;
    m_tlsRetried = false;
    m_silence.setInterval(m_client.setup().silenceMs);
    m_connect.setInterval(m_client.setup().connectMs);
    // The first try from the event loop too: finished() never comes from inside start().
    QMetaObject::invokeMethod(this, &WebRequest::send, Qt::QueuedConnection);
}

void WebRequest::abort()
{
    if (m_ended)
        return;
    m_aborted = true;
    if (m_reply) {
        fail(WebFailure(WebFailure::Kind::Cancelled, QString()));
        return;
    }
    // Between two tries: nothing runs.
    finish(false, WebFailure(WebFailure::Kind::Cancelled, QString()));
}

void WebRequest::send()
{
    if (m_ended || m_aborted)
        return;
    ++m_try;
    m_failure = WebFailure();
    m_status = 0;
    m_bodyStarted = false;
    m_written = 0;
    m_offset = 0;
    m_memory.clear();
    m_peerChain.clear();
    m_out.close();
    m_out.setFileName(m_spec.target);
    m_block.resize(size_t(block));
    QNetworkRequest request = m_client.request(m_spec.url, m_spec.http2);
    if (!m_spec.contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, m_spec.contentType);
    if (!m_spec.target.isEmpty() && !m_spec.tagFile.isEmpty()) {
        // The rest of what an earlier request wrote, if the server's file is still the one those
        // bytes came from; otherwise the server sends it whole. Only bytes this program wrote are
        // continued: a link or a file with a second name under the partial's or the tag's name
        // is removed and the file fetched whole.
        const QByteArray tag = m_wholeOnce ? QByteArray() : readTag(m_spec.tagFile);
        QString why;
        const bool own = !tag.isEmpty()
            && Platform::openOwnFile(m_out, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, &why);
        const qint64 size = own ? m_out.size() : 0;
        const bool tooLarge = (m_spec.exactSize >= 0 && size >= m_spec.exactSize) || (m_spec.maxSize >= 0 && size > m_spec.maxSize);
        if (own && size > 0 && !tooLarge) {
            m_offset = size;
            request.setRawHeader("Range", "bytes=" + QByteArray::number(m_offset) + '-');
            request.setRawHeader("If-Range", tag);
        } else {
            if (tooLarge)
                why = QStringLiteral("%1 bytes kept, more than the file has").arg(size);
            if ((QFileInfo::exists(m_spec.target) || QFileInfo(m_spec.target).isSymLink()) && !m_wholeOnce)
                qCInfo(lcNetwork).noquote() << "partial download not continued:" << QDir::toNativeSeparators(m_spec.target) << why;
            dropPartial();
        }
    }
    qCDebug(lcNetwork).noquote() << m_spec.method << shown(m_spec.url) << (m_offset > 0 ? QStringLiteral("from byte %1").arg(m_offset) : QString())
                                 << (m_try > 1 ? QStringLiteral("(try %1 of %2)").arg(m_try).arg(m_spec.tries) : QString());
    m_client.route(m_spec.url);
    QNetworkAccessManager &manager = m_client.manager();
    if (m_spec.method == "GET")
        m_reply = manager.get(request);
    else if (m_spec.method == "POST")
        m_reply = manager.post(request, m_spec.body);
    else
        m_reply = manager.sendCustomRequest(request, m_spec.method, m_spec.body);
    // Without a limit the network thread keeps reading into the reply whenever the disk is slower
    // than the connection, and the whole answer can end up in memory.
    m_reply->setReadBufferSize(readBuffer);
    // Qt 5 tells of no connection made over plain HTTP: the bound runs until the handshake is
    // done, the body is on its way or the answer's headers arrive.
    connect(m_reply, &QNetworkReply::encrypted, &m_connect, &QTimer::stop);
    connect(m_reply, &QNetworkReply::uploadProgress, &m_connect, &QTimer::stop);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &WebRequest::headers);
    connect(m_reply, &QNetworkReply::readyRead, this, &WebRequest::drain);
    connect(m_reply, &QNetworkReply::downloadProgress, &m_silence, [this] { m_silence.start(); });
    connect(m_reply, &QNetworkReply::uploadProgress, &m_silence, [this] { m_silence.start(); });
    connect(m_reply, &QNetworkReply::redirected, this, [this](const QUrl &to) {
        qCInfo(lcNetwork).noquote() << "redirected to" << shown(to);
    });
    connect(m_reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
        m_peerChain = m_reply->sslConfiguration().peerCertificateChain();
        for (const QSslError &error : errors)
            qCInfo(lcNetwork).noquote() << "TLS:" << m_spec.url.host() << error.errorString();
    });
    connect(m_reply, &QNetworkReply::finished, this, &WebRequest::replyFinished);
    m_silence.start();
    m_connect.start();
    if (m_reply->isFinished())
        QMetaObject::invokeMethod(this, &WebRequest::replyFinished, Qt::QueuedConnection);
}

bool WebRequest::isContent() const
{
    // Only a 2xx answer is content: an error page is not.
    return m_status >= 200 && m_status <= 299;
}

void WebRequest::headers()
{
    if (!m_reply || m_failure.isFailure())
        return;
    m_connect.stop();
    m_silence.start();
    m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!isContent())
        return;
    const QString type = m_reply->header(QNetworkRequest::ContentTypeHeader).toString().trimmed().toLower();
    if (m_spec.content && type.startsWith(QLatin1String("text/html"))) {
        fail(WebFailure(WebFailure::Kind::WebPage, shown(m_reply->url())));
        return;
    }
    bool known = false;
    const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    const qint64 total = (m_status == 206 ? m_offset : 0) + length;
    if (known && m_spec.maxSize >= 0 && total > m_spec.maxSize) {
        fail(WebFailure(WebFailure::Kind::TooLarge, QStringLiteral("%1 announces %2 bytes, more than the %3 expected")
                                                        .arg(shown(m_spec.url))
                                                        .arg(total)
                                                        .arg(m_spec.maxSize)));
        return;
    }
}

bool WebRequest::continuesFile() const
{
    if (m_status != 206 || m_offset <= 0)
        return false;
    // "bytes FIRST-LAST/TOTAL": the part asked for begins where the file stops, and belongs to a
    // file of the size the manifest names.
    qint64 first = -1;
    qint64 total = -1;
    if (!parseRange(m_reply->rawHeader("Content-Range"), &first, &total) || first != m_offset)
        return false;
    return m_spec.exactSize < 0 || total == m_spec.exactSize;
}

QByteArray WebRequest::validator() const
{
    // A weak ETag does not name the bytes, only the meaning: If-Range takes strong ones only.
    const QByteArray etag = m_reply->rawHeader("ETag").trimmed();
    if (isPlainTag(etag) && !etag.startsWith("W/"))
        return etag;
    const QByteArray modified = m_reply->rawHeader("Last-Modified").trimmed();
    return isPlainTag(modified) ? modified : QByteArray();
}

void WebRequest::keepValidator()
{
    if (m_spec.tagFile.isEmpty() || continuesFile())
        return;
    // The file starts over: the tag of these bytes replaces the earlier one. Written after the
    // file was emptied and before its first byte, so the two always belong together.
    const QByteArray tag = validator();
    QFile file(m_spec.tagFile);
    if (tag.isEmpty() || !createNew(file, m_spec.tagFile, QIODevice::NotOpen) || file.write(tag) != tag.size() || !file.flush()) {
        // Without a tag the next request cannot ask for the rest: it starts over. A tag that
        // cannot be removed names the earlier answer: a server whose file changed answers such
        // a request with all of it, and the result's hash decides in any case.
        file.close();
        QFile::remove(m_spec.tagFile);
    }
}

void WebRequest::drain()
{
    if (!m_reply || m_failure.isFailure() || !isContent())
        return;
    const bool toFile = !m_spec.target.isEmpty();
    if (!m_bodyStarted) {
        m_bodyStarted = true;
        const bool continues = continuesFile();
        if (toFile && m_status == 206 && !continues) {
            // Another part than the one asked for: what was written cannot be continued.
            fail(WebFailure(WebFailure::Kind::WrongPart, QStringLiteral("%1 sent %2 for the part from byte %3")
                                                             .arg(shown(m_spec.url), QString::fromLatin1(m_reply->rawHeader("Content-Range")))
                                                             .arg(m_offset)));
            return;
        }
        if (!continues)
            m_offset = 0;
        if (toFile) {
            if (!QDir().mkpath(QFileInfo(m_spec.target).absolutePath())
                || (!continues && !createNew(m_out, m_spec.target, QIODevice::Unbuffered))) {
                fail(WebFailure(WebFailure::Kind::Write, QStringLiteral("%1: %2").arg(m_spec.target, m_out.errorString())));
                return;
            }
            keepValidator();
        }
        m_written = m_offset;
    }
    // What has arrived, in large blocks through one buffer made once: small pieces cost a copy
    // and a call each, and a new block each time costs the allocator mapping fresh pages.
    for (;;) {
        const qint64 read = m_reply->read(m_block.data(), qint64(m_block.size()));
        if (read <= 0)
            break;
        m_written += read;
        if (m_spec.maxSize >= 0 && m_written > m_spec.maxSize) {
            fail(WebFailure(WebFailure::Kind::TooLarge,
                            QStringLiteral("%1 sent more than the %2 bytes expected").arg(shown(m_spec.url)).arg(m_spec.maxSize)));
            return;
        }
        if (!toFile) {
            m_memory.append(m_block.data(), int(read));
        } else if (m_out.write(m_block.data(), read) != read) {
            fail(WebFailure(WebFailure::Kind::Write, QStringLiteral("%1: %2").arg(m_spec.target, m_out.errorString())));
            return;
        }
    }
    bool known = false;
    const qint64 length = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    const qint64 total = m_spec.exactSize >= 0 ? m_spec.exactSize : known ? m_offset + length : -1;
    emit progress(m_written, total);
}

void WebRequest::fail(const WebFailure &failure)
{
    if (!m_failure.isFailure())
        m_failure = failure;
    // At once: with the bounded read buffer, a reply nobody reads would never finish.
    if (m_reply)
        m_reply->abort();
}

WebFailure WebRequest::failureOfReply() const
{
    const QString host = m_spec.url.host();
    const QString detail = m_reply->errorString();
    switch (m_reply->error()) {
    case QNetworkReply::NoError:
        return WebFailure();
    case QNetworkReply::ConnectionRefusedError:
        return WebFailure(WebFailure::Kind::Refused, host);
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProtocolFailure: // an HTTP/2 stream reset among them
        return WebFailure(WebFailure::Kind::Dropped, QStringLiteral("%1: %2").arg(host, detail));
    case QNetworkReply::HostNotFoundError:
        return WebFailure(WebFailure::Kind::NameNotFound, host);
    case QNetworkReply::TimeoutError:
        return WebFailure(WebFailure::Kind::TimedOut, host);
    case QNetworkReply::SslHandshakeFailedError:
        return WebFailure(WebFailure::Kind::Tls, QStringLiteral("%1: %2").arg(host, detail));
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
        return WebFailure(WebFailure::Kind::ProxyRefused, QStringLiteral("%1 (for %2)").arg(m_client.route(m_spec.url), host));
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return WebFailure(WebFailure::Kind::ProxySignIn, m_client.route(m_spec.url));
    case QNetworkReply::InsecureRedirectError:
        return WebFailure(WebFailure::Kind::Redirect, QStringLiteral("from https to http at %1").arg(host));
    case QNetworkReply::TooManyRedirectsError:
        return WebFailure(WebFailure::Kind::Redirect, QStringLiteral("more than %1 hops from %2").arg(WebClient::maxRedirects).arg(host));
    default:
        break;
    }
    // Some proxies (tinyproxy) refuse a sign-in they were given with 401 and their own realm
    // instead of 407: once this run signed in at a proxy, a 401 on its way is the proxy's.
    if (m_status == 401 && m_client.signedIn() && m_client.route(m_spec.url) != QLatin1String("direct"))
        return WebFailure(WebFailure::Kind::ProxySignIn, m_client.route(m_spec.url) + QStringLiteral(" refused the sign-in"));
    // The answers that are no content carry their status on every protocol (over HTTP/2 Qt's
    // own text has no reason phrase to show).
    if (m_status > 0)
        return WebFailure(WebFailure::Kind::Status, m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), m_status);
    return WebFailure(WebFailure::Kind::Other, QStringLiteral("%1: %2").arg(host, detail));
}

void WebRequest::replyFinished()
{
    if (!m_reply || !m_reply->isFinished())
        return;
    m_silence.stop();
    m_connect.stop();
    m_http2Used = m_reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool();
    if (m_status == 0)
        m_status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!m_failure.isFailure() && m_reply->error() == QNetworkReply::NoError)
        drain();
    WebFailure failure = m_failure;
    if (!failure.isFailure() && m_offset > 0 && m_status == 416)
        failure = WebFailure(WebFailure::Kind::WrongPart, QStringLiteral("%1 has no bytes past the %2 kept").arg(shown(m_spec.url)).arg(m_offset));
    if (!failure.isFailure() && m_reply->error() != QNetworkReply::NoError)
        failure = failureOfReply();
    if (!failure.isFailure() && !isContent())
        failure = WebFailure(WebFailure::Kind::Status, m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(), m_status);
    if (!failure.isFailure() && !m_spec.target.isEmpty() && m_out.error() != QFile::NoError)
        failure = WebFailure(WebFailure::Kind::Write, QStringLiteral("%1: %2").arg(m_spec.target, m_out.errorString()));
    if (failure.kind() == WebFailure::Kind::Status || failure.passing()) {
        const qint64 waitMs = RetryPolicy::retryAfterMs(m_reply->rawHeader("Retry-After"), m_client.clock().now());
        if (waitMs >= 0)
            failure.setRetryAfterSeconds(qMax<qint64>(1, (waitMs + 999) / 1000));
    }
    if (failure.kind() == WebFailure::Kind::Tls && m_peerChain.isEmpty())
        m_peerChain = m_reply->sslConfiguration().peerCertificateChain();
    m_out.close();
    dropReply();
    tryEnded(failure);
}

void WebRequest::tryEnded(WebFailure failure)
{
    if (!failure.isFailure()) {
        if (m_offset > 0)
            qCInfo(lcNetwork).noquote() << "continued at byte" << m_offset << "of" << shown(m_spec.url);
        finish(true, failure);
        return;
    }
    if (m_aborted) {
        finish(false, WebFailure(WebFailure::Kind::Cancelled, QString()));
        return;
    }
    const bool resumed = m_offset > 0 || failure.kind() == WebFailure::Kind::WrongPart;
    // The part kept cannot be continued: it goes, and the file comes whole, once.
    if (!m_spec.tagFile.isEmpty() && !m_restartedWhole
        && (failure.kind() == WebFailure::Kind::WrongPart || (failure.kind() == WebFailure::Kind::TooLarge && resumed))) {
        qCInfo(lcNetwork).noquote() << failure.logText() << "- the file is fetched whole";
        m_restartedWhole = true;
        m_wholeOnce = true;
        dropPartial();
        --m_try;
        send();
        return;
    }
    if (failure.kind() == WebFailure::Kind::ProxySignIn && m_client.askSignIn(failure.detail())) {
        --m_try;
        send();
        return;
    }
    if (failure.kind() == WebFailure::Kind::Tls && !m_tlsRetried && m_client.learnRoot(m_peerChain)) {
        m_tlsRetried = true;
        --m_try;
        send();
        return;
    }
    if (!failure.passing() || m_try >= m_spec.tries) {
        finish(false, failure);
        return;
    }
    qint64 waitMs = failure.retryAfterSeconds() * 1000;
    if (waitMs > RetryPolicy::longestRetryAfterMs) {
        WebFailure busy(WebFailure::Kind::Busy, QStringLiteral("come back after %1 (UTC)")
                                                    .arg(m_client.clock().now().addSecs(failure.retryAfterSeconds()).toString(Qt::ISODate)));
        busy.setRetryAfterSeconds(failure.retryAfterSeconds());
        finish(false, busy);
        return;
    }
    if (failure.status() == 429)
        m_client.halveLimit();
    if (failure.retryAfterSeconds() <= 0)
        waitMs = RetryPolicy::backoffMs(m_try, m_client.clock().random());
    qCInfo(lcNetwork).noquote() << failure.logText() << QStringLiteral("- %1, try %2 of %3 in %4 s")
                                                            .arg(shown(m_spec.url))
                                                            .arg(m_try + 1)
                                                            .arg(m_spec.tries)
                                                            .arg(waitMs / 1000.0, 0, 'f', 1);
    m_client.clock().wait(waitMs, this, [this] { send(); });
}

void WebRequest::finish(bool ok, const WebFailure &failure)
{
    if (m_ended)
        return;
    m_ended = true;
    if (!ok && failure.kind() != WebFailure::Kind::Cancelled)
        qCInfo(lcNetwork).noquote() << shown(m_spec.url) << "failed:" << failure.logText();
    // From the event loop: whoever handles it may start, abort or delete requests at will.
    QMetaObject::invokeMethod(this, [this, ok, failure] { emit finished(ok, failure); }, Qt::QueuedConnection);
}

void WebRequest::dropReply()
{
    if (!m_reply)
        return;
    m_reply->disconnect(this);
    m_reply->deleteLater();
    m_reply.clear();
}

void WebRequest::dropPartial()
{
    m_out.close();
    if (m_spec.target.isEmpty())
        return;
    // Should a removal fail, the next request asks again and fails the same way; nothing
    // unchecked is ever taken, the result's hash decides.
    QFile::remove(m_spec.target);
    if (!m_spec.tagFile.isEmpty())
        QFile::remove(m_spec.tagFile);
}
