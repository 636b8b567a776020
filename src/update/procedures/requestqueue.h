#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class FileRequest;
class QNetworkAccessManager;

// One file request waiting for its turn: the file whole, or a patch of it.
struct FileDownload
{
    int index = 0; // the entry
    int patch = -1; // index into the entry's patches, -1 for the whole file
    QString address;
    QString target;
    qint64 maxSize = -1;
    // Where the answer's tag is kept so that an interrupted download can be continued; empty:
    // the file is fetched from its start.
    QString tagFile;
};

// The file requests of an attempt: queued, and run a few at a time.
class RequestQueue : public QObject
{
    Q_OBJECT
public:
    using Ended = std::function<void(const FileDownload &download, bool ok, const QString &why, qint64 resumedAt)>;

    // http2: the requests may share one HTTP/2 connection where the server offers it.
    RequestQueue(QNetworkAccessManager &http, int timeoutMs, bool http2, Ended ended, QObject *parent = nullptr);
    ~RequestQueue() override;

    // How many run at once.
    void setLimit(int limit);
    // While held, nothing more is started.
    void hold(bool held);
    void add(const FileDownload &download, bool first = false);
    // The waiting requests in the entries' order.
    void sortByIndex();
    // Starts what the limit allows. Called after each ended request too.
    void startMore();
    // Nothing more starts; the running requests fail at once.
    void stop();

private:
    void ended(FileRequest *request, const FileDownload &download, bool ok, const QString &why);

    QNetworkAccessManager &m_http;
    int m_timeoutMs;
    bool m_http2;
    Ended m_ended;
    int m_limit = 1;
    bool m_held = false;
    bool m_stopped = false;
    QList<FileDownload> m_waiting;
    QList<FileRequest *> m_running;
};
