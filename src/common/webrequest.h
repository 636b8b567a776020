#pragma once

#include "retrypolicy.h"
#include "webfailure.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <vector>

class QNetworkReply;
class WebClient;

// One request of the programs, through their WebClient: a GET or POST whose answer goes to memory
// or, as it arrives, to a file. What fails for a passing reason (a refused or dropped connection,
// a time-out, a name not found, 408, 429, 5xx busy answers) is tried again within the run, up to
// RetryPolicy::tries, after a jittered wait or the one the server asks for (Retry-After, up to
// five minutes; a longer one ends it saying when to come back); a file that was cut continues
// where it stopped. What says "no" (404, 403, a web page where content was expected, an answer
// larger than its bound, a part other than the one asked for twice) ends it at once.
//
// Bounded: the answer is never inflated (the client asks for none), a body larger than maxSize
// is stopped, and one announced larger is not read at all. A resumed file must get the part
// that starts where it stops, of exactly the file's size when that is known; a partial file
// larger than the file, or an answer that would make it so, is dropped and the file fetched
// whole once.
//
// finished() follows start() exactly once, always from the event loop, never from inside start()
// or abort().
class WebRequest : public QObject
{
    Q_OBJECT
public:
    struct Spec
    {
        QUrl url;
        QByteArray method = "GET";
        QByteArray body;        // what a POST sends
        QByteArray contentType; // its type
        QString target;         // the file the answer goes to; empty: memory (body())
        // The tag of the answer a file's bytes came from (ETag or Last-Modified) is kept in this
        // file, and a later request continues the file if the server's still carries it.
        QString tagFile;
        qint64 maxSize = -1;   // the largest body (for a continued file: the whole file); -1 any
        qint64 exactSize = -1; // the file's size, where a signed manifest names it
        bool http2 = false;    // may share an HTTP/2 connection where the server offers one
        // A web page (text/html) answering is no content: the network may ask to sign in.
        bool content = true;
        int tries = 0; // 0: as many as the client allows
    };

    explicit WebRequest(WebClient &client, QObject *parent = nullptr);
    ~WebRequest() override;

    void start(const Spec &spec);
    // Ends the request as cancelled; what a file received stays for the next request to continue.
    void abort();

    // The answer's body of a request to memory, after it succeeded.
    QByteArray body() const { return m_memory; }
    // Where the last try began in the file: 0, or what an earlier request had written.
    qint64 resumedAt() const { return m_offset; }
    bool http2Used() const { return m_http2Used; }
    // The HTTP status of the last answer, 0 when none came.
    int status() const { return m_status; }
    // Bytes of the body received so far (with what a continued file held before).
    qint64 received() const { return m_written; }

signals:
    // Bytes of the body so far and of the whole (-1 when unknown), with what a continued file held.
    void progress(qint64 received, qint64 total);
    void finished(bool ok, const WebFailure &failure);

private:
    void send();
    void headers();
    void drain();
    void replyFinished();
    void fail(const WebFailure &failure);
    // The try ended: another one, or the end.
    void tryEnded(WebFailure failure);
    void finish(bool ok, const WebFailure &failure);
    void dropReply();
    void dropPartial();
    WebFailure failureOfReply() const;
    QByteArray validator() const;
    void keepValidator();
    bool continuesFile() const;
    bool isContent() const;

    WebClient &m_client;
    Spec m_spec;
    QPointer<QNetworkReply> m_reply;
    QTimer m_silence;
    QTimer m_connect;
    int m_try = 0;
    bool m_ended = true;
    bool m_aborted = false;
    bool m_wholeOnce = false;     // the file is fetched whole: its partial was not to be continued
    bool m_restartedWhole = false; // that happened once already
    bool m_bodyStarted = false;
    bool m_tlsRetried = false;
    bool m_http2Used = false;
    int m_status = 0;
    qint64 m_offset = 0;
    qint64 m_written = 0;
    WebFailure m_failure;
    QList<QSslCertificate> m_peerChain;
    QFile m_out;
    QByteArray m_memory;
    std::vector<char> m_block;
};
