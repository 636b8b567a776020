/*
 * Serves scripted HTTP or HTTPS answers on the loopback address and records every request. Each
 * accepted socket goes through serve, which gathers bytes until HttpRequest::take yields a whole
 * request, then records it. It answers first from the in-turn sequences; otherwise it uses the
 * answer table, looked up by full target and then by path, and shapes the answer by the never,
 * broken, cut, headers-only and resumable settings for that exact target. The setters only fill
 * these tables, so they affect requests that arrive after them. A single-shot timer closes the
 * listener when the lifetime ends.
 */
#include "recordingserver.h"

#include "httprequest.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTest>

namespace {
// Each connection starts its TLS handshake before it is handed on as a pending connection.
class SecureListener : public QTcpServer
{
public:
    // The key is read as PEM of an elliptic-curve key; a key of another algorithm would not load.
    SecureListener(const QByteArray &certificate, const QByteArray &key)
        : m_certificate(certificate)
        , m_key(key, QSsl::Ec)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        // A descriptor that cannot be adopted is dropped and never becomes a pending connection.
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(m_certificate);
        socket->setPrivateKey(m_key);
        socket->startServerEncryption();
        // The handshake is only started here; it completes while serve already waits for data.
        addPendingConnection(socket);
    }

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
};
} // namespace

RecordingServer::RecordingServer(int lifetimeMs)
    : RecordingServer(QByteArray(), QByteArray(), lifetimeMs)
{
}

RecordingServer::RecordingServer(const QByteArray &certificate, const QByteArray &key, int lifetimeMs)
    : m_secure(!certificate.isEmpty())
{
    // An empty certificate selects plain HTTP, so the delegating constructor gives an unencrypted
    // server.
    if (m_secure)
        m_server = std::make_unique<SecureListener>(certificate, key);
    else
        m_server = std::make_unique<QTcpServer>();
    // The port is chosen by the system, and a failure to listen shows only through isListening.
    m_server->listen(QHostAddress::LocalHost);
    connect(m_server.get(), &QTcpServer::newConnection, this, [this] {
        // Drains every queued socket, because one newConnection signal can stand for several.
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
    m_lifetime.setSingleShot(true);
    // Closing stops new connections only; sockets already accepted keep being served.
    connect(&m_lifetime, &QTimer::timeout, m_server.get(), &QTcpServer::close);
    m_lifetime.start(lifetimeMs);
}

bool RecordingServer::isListening() const
{
    return m_server->isListening();
}

QString RecordingServer::base() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_secure ? QStringLiteral("https") : QStringLiteral("http")).arg(m_server->serverPort());
}

void RecordingServer::answer(const QByteArray &target, const QByteArray &body, int status)
{
    // A second call for the same target replaces the first answer.
    m_answers.insert(target, {status, body});
}

void RecordingServer::answerBroken(const QByteArray &target, const QByteArray &body)
{
    m_answers.insert(target, {200, body});
    m_broken.append(target);
}

void RecordingServer::answerNever(const QByteArray &target)
{
    m_never.append(target);
}

void RecordingServer::answerHeadersOnly(const QByteArray &target, const QByteArray &body)
{
    m_answers.insert(target, {200, body});
    m_headersOnly.append(target);
}

void RecordingServer::answerResumable(const QByteArray &target, const QByteArray &body, const QByteArray &etag, bool ranges)
{
    m_answers.insert(target, {200, body});
    m_resumable.insert(target, {etag, ranges});
}

void RecordingServer::cutNext(const QByteArray &target)
{
    // Each call arms one answer; removeOne in serve consumes one arming for each request.
    m_cutNext.append(target);
}

void RecordingServer::answerInTurn(const QByteArray &target, const QList<Reply> &replies)
{
    m_inTurn.insert(target, replies);
}

bool RecordingServer::sendInTurn(QTcpSocket *socket, const Request &request)
{
    auto found = m_inTurn.find(request.target);
    if (found == m_inTurn.end() || found->isEmpty())
        return false;
    // Takes replies off the front while more than one remains, so with [A, B] the requests get A,
    // B, B, B.
    const Reply reply = found->size() > 1 ? found->takeFirst() : found->first();
    // A Never reply writes nothing and leaves the socket open.
    if (reply.delivery == Reply::Delivery::Never)
        return true;
    // Any status below 300 is labelled " OK" and any other " Answer": 404 becomes "HTTP/1.1 404
    // Answer".
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + (reply.status < 300 ? " OK" : " Answer")
        + "\r\nContent-Type: " + reply.contentType + "\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto &header : reply.headers)
        head += header.first + ": " + header.second + "\r\n";
    socket->write(head + "Connection: close\r\n\r\n");
    if (reply.delivery == Reply::Delivery::HeadersOnly)
        return true;
    // A Broken reply sends the first half, rounded down: a 7-byte body sends 3 bytes.
    const QByteArray sent = reply.delivery == Reply::Delivery::Broken ? reply.body.left(reply.body.size() / 2) : reply.body;
    bodyBytesSent[request.target] += sent.size();
    socket->write(sent);
    if (reply.delivery == Reply::Delivery::Broken) {
        socket->flush();
        socket->waitForBytesWritten(5000);
        // Abort follows the flush and wait, so the half body reaches the client before the
        // connection drops.
        socket->abort();
    } else {
        socket->disconnectFromHost();
    }
    return true;
}

bool RecordingServer::waitForRequests(int count, int timeoutMs)
{
    // qWaitFor runs the event loop while it waits, which is what lets serve receive the requests.
    return QTest::qWaitFor([&] { return requests.size() >= count; }, timeoutMs);
}

void RecordingServer::serve(QTcpSocket *socket)
{
    // Parenting to the server frees sockets still open when the server is destroyed.
    socket->setParent(this);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        // Bytes of an unfinished request wait in a socket property between readyRead signals, and
        // take leaves in buffer whatever it did not consume.
        QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
        HttpRequest received;
        const bool complete = HttpRequest::take(buffer, &received);
        socket->setProperty("buffer", buffer);
        if (!complete)
            return;
        Request request{received.method, received.target, received.body, received.headers, QByteArray()};
        // A proxy passes "http://host:port/path": the host asked for, and the path.
        if (request.target.startsWith("http://")) {
            const int slash = request.target.indexOf('/', 7);
            request.host = request.target.mid(7, slash < 0 ? -1 : slash - 7);
            request.target = slash < 0 ? QByteArray("/") : request.target.mid(slash);
        }
        // A request is recorded before any answer is chosen, so waitForRequests also counts
        // requests that get no answer.
        requests.append(request);
        if (sendInTurn(socket, request))
            return;
        const QByteArray path = request.target.split('?').first();
        auto found = m_answers.constFind(request.target);
        if (found == m_answers.constEnd())
            found = m_answers.constFind(path);
        // The never, broken, headers-only, cut and resumable settings match the full target only,
        // query included, unlike the answer lookup.
        if (m_never.contains(request.target))
            return;
        const bool broken = m_broken.contains(request.target);
        const bool cut = m_cutNext.removeOne(request.target);
        const bool headersOnly = m_headersOnly.contains(request.target);
        int status = found == m_answers.constEnd() ? 404 : found->first;
        QByteArray body = found == m_answers.constEnd() ? QByteArray("not found") : found->second;
        QByteArray headers;
        const auto resumable = m_resumable.constFind(request.target);
        // Range handling applies only to a 200 answer, so a resumable target with a 404 answer is
        // sent as is.
        if (resumable != m_resumable.constEnd() && status == 200) {
            headers = "ETag: " + resumable->etag + "\r\nAccept-Ranges: bytes\r\n";
            const QByteArray range = request.headers.value("range");
            const QByteArray ifRange = request.headers.value("if-range");
            // "bytes=100-" gives 100; a closed range such as "bytes=100-199" does not end in '-'
            // and gives -1, so the whole body is sent.
            const qint64 from = range.startsWith("bytes=") && range.endsWith('-') ? range.mid(6, range.size() - 7).toLongLong() : -1;
            if (resumable->ranges && from >= 0 && from < body.size() && (ifRange.isEmpty() || ifRange == resumable->etag)) {
                status = 206;
                // With a 300-byte body and from 100: "Content-Range: bytes 100-299/300", then the
                // last 200 bytes.
                headers += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(body.size() - 1) + '/'
                    + QByteArray::number(body.size()) + "\r\n";
                body = body.mid(int(from));
            }
        }
        // Content-Length is the full (or ranged) body even for broken, cut and headers-only
        // answers, so the client expects more than it gets.
        socket->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : status == 206 ? " Partial Content" : " Error")
                      + "\r\nContent-Type: application/json;charset=UTF-8\r\nContent-Length: "
                      + QByteArray::number(body.size()) + "\r\n" + headers + "Connection: close\r\n\r\n");
        // Headers-only answers return before any body bytes are counted in bodyBytesSent.
        if (headersOnly)
            return;
        const QByteArray sent = broken || cut ? body.left(body.size() / 2) : body;
        bodyBytesSent[request.target] += sent.size();
        socket->write(sent);
        // A cut answer leaves the connection open, so the client has to give up by itself.
        if (cut)
            return;
        if (broken) {
            // Half the body reaches the client before the connection breaks.
            socket->flush();
            socket->waitForBytesWritten(5000);
            socket->abort();
        }
        else
            socket->disconnectFromHost();
    });
}
