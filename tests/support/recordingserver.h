#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTimer>

#include <memory>

// An HTTP server on 127.0.0.1 for one test: records every request and answers from a table of
// paths (anything else: 404). It stops listening by itself after a bounded time.
class RecordingServer : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query, as sent (a proxy's "http://host/path" as the path)
        QByteArray body;
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray host;   // the host a proxy was asked for, empty for a request of its own
    };

    // One answer of a sequence: how it is sent.
    struct Reply
    {
        enum class Delivery {
            Whole,       // the answer as it is
            Broken,      // announces the whole body, sends half of it, drops the connection
            HeadersOnly, // the status line and headers, then nothing, the connection open
            Never,       // nothing at all, the connection open
        };
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers; // besides Content-Length and Content-Type
        QByteArray contentType = "application/octet-stream";
        Delivery delivery = Delivery::Whole;
    };

    explicit RecordingServer(int lifetimeMs = 120000);
    // The same over HTTPS, with the certificate and key (PEM) given.
    RecordingServer(const QByteArray &certificate, const QByteArray &key, int lifetimeMs = 120000);

    bool isListening() const;
    QString base() const; // "http://127.0.0.1:PORT", or "https://..."
    // Answers for a path, or for a path with its query (which takes precedence).
    void answer(const QByteArray &target, const QByteArray &body, int status = 200);
    // Announces the whole body, sends only its first half, then drops the connection.
    void answerBroken(const QByteArray &target, const QByteArray &body);
    // Takes the request and never answers, the connection kept open.
    void answerNever(const QByteArray &target);
    // Sends the status line and headers announcing body, then nothing more, the connection open.
    void answerHeadersOnly(const QByteArray &target, const QByteArray &body);
    // Answers with body tagged by etag, and a request for its rest ("Range: bytes=N-") whose
    // If-Range names that tag with the rest (206); with ranges false, always with all of it.
    void answerResumable(const QByteArray &target, const QByteArray &body, const QByteArray &etag, bool ranges = true);
    // The next answer for target announces all it would send, sends half of it and then nothing
    // more, the connection kept open: every byte sent arrives before the client gives up.
    void cutNext(const QByteArray &target);
    // The requests for target are answered by replies in turn; the last one answers every
    // request after it. Takes precedence over the other answers for target.
    void answerInTurn(const QByteArray &target, const QList<Reply> &replies);
    // Waits until at least count requests have arrived.
    bool waitForRequests(int count, int timeoutMs = 30000);

    QList<Request> requests;
    // Bytes of the bodies sent, by request target.
    QMap<QByteArray, qint64> bodyBytesSent;

private:
    void serve(QTcpSocket *socket);

    std::unique_ptr<QTcpServer> m_server;
    bool m_secure = false;
    QTimer m_lifetime;
    QMap<QByteArray, QPair<int, QByteArray>> m_answers;
    QList<QByteArray> m_broken;
    QList<QByteArray> m_never;
    QList<QByteArray> m_headersOnly;
    QList<QByteArray> m_cutNext;
    struct Resumable
    {
        QByteArray etag;
        bool ranges = true;
    };
    QMap<QByteArray, Resumable> m_resumable;
    QMap<QByteArray, QList<Reply>> m_inTurn;
    bool sendInTurn(QTcpSocket *socket, const Request &request);
};
