#pragma once

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

// The file request of the update protocol: one GET whose body goes to a file as it arrives. It
// ends as failed when the answer stalls longer than the time limit, when the body is larger than
// the limit given, when the file cannot be written (the request is aborted at once) or when
// abort() is called. start() runs it in the caller's event loop and reports through finished();
// fetch() waits for it in an event loop of its own, which ends it as failed too when the wait is
// interrupted (the thread is asked to quit).
class FileRequest : public QObject
{
    Q_OBJECT
public:
    // timeoutMs: how long the answer may send nothing before the request fails.
    FileRequest(QNetworkAccessManager &http, int timeoutMs, QObject *parent = nullptr);
    ~FileRequest() override;

    // Downloads address into target, creating its folder. The body is written while it arrives,
    // so memory does not grow with the file; an error answer's body is not content and is not
    // written. What was written before a failure stays. maxSize: the largest body taken, -1 for
    // any. http2: the request may share one HTTP/2 connection with others where the server
    // offers it. One request at a time; finished() follows, queued or not, exactly once.
    void start(const QString &address, const QString &target, qint64 maxSize = -1, bool http2 = false);

    // Makes the next start() continue what an earlier request left at its target instead of
    // starting over: validatorFile keeps the tag (ETag or Last-Modified) of the answer the bytes
    // came from, and the request asks for the rest only if the server's file still carries it
    // (Range with If-Range). A server that answers with the whole file is read from the start.
    // What was written stays when the request fails, for the next one to continue.
    void setResumable(const QString &validatorFile);
    // Where the last start() began in the file: 0, or the bytes an earlier request had written.
    qint64 resumedAt() const { return m_offset; }

    // start() and a wait for its end. False on any network, HTTP, size, write or time failure,
    // with the reason in errorText.
    bool fetch(const QString &address, const QString &target, QString *errorText = nullptr);

    // The same with a request of its own and the default time limit.
    static bool fetch(QNetworkAccessManager &http, const QString &address, const QString &target,
                      QString *errorText = nullptr);

    // The default time limit: a minute without a byte.
    static constexpr int defaultTimeoutMs = 60000;

signals:
    // error: why it failed, empty on success.
    void finished(bool ok, const QString &error);

public slots:
    // Ends the running request, if any, as failed.
    void abort();

private:
    void drain();
    void fail(const QString &why);
    void end();
    bool isContent() const;
    int status() const;
    // The tag of the answer's content that If-Range takes: a strong ETag, or Last-Modified.
    QByteArray validator() const;
    // A 206 answer continues the file where it stops; anything else starts it over.
    bool continuesFile() const;
    void keepValidator();

    QNetworkAccessManager &m_http;
    int m_timeoutMs;
    QPointer<QNetworkReply> m_reply;
    QString m_address;
    QString m_target;
    bool m_http2 = false;
    QString m_validatorFile;
    qint64 m_offset = 0;
    bool m_restarted = false;
    bool m_bodyStarted = false;
    qint64 m_maxSize = -1;
    qint64 m_written = 0;
    QString m_failure;
    QFile m_out;
    QTimer m_silence;
    std::vector<char> m_block;
};
