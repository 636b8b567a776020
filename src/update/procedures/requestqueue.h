#pragma once

#include "webfailure.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class WebClient;
class WebRequest;

// One file request waiting for its turn: the file whole, or a patch of it.
struct FileDownload
{
    int index = 0; // the entry
    int patch = -1; // index into the entry's patches, -1 for the whole file
    QString address;
    QString target;
    qint64 maxSize = -1;   // the largest body taken
    qint64 exactSize = -1; // the file's size, where the manifest names it
    // Where the answer's tag is kept so that an interrupted download can be continued; empty:
    // the file is fetched from its start.
    QString tagFile;
};

// The file requests of an attempt: queued, and run a few at a time, as many as the client's
// limit allows (a busy server halves it).
class RequestQueue : public QObject
{
    Q_OBJECT
public:
    using Ended = std::function<void(const FileDownload &download, bool ok, const WebFailure &failure, qint64 resumedAt)>;
    // Bytes of a running request so far; received includes what a continued file held before.
    using Progress = std::function<void(const FileDownload &download, qint64 received)>;

    // http2: the requests may share one HTTP/2 connection where the server offers it.
    RequestQueue(WebClient &client, bool http2, Ended ended, Progress progress, QObject *parent = nullptr);
    ~RequestQueue() override;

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
    void ended(WebRequest *request, const FileDownload &download, bool ok, const WebFailure &failure);

    WebClient &m_client;
    bool m_http2;
    Ended m_ended;
    Progress m_progress;
    bool m_held = false;
    bool m_stopped = false;
    QList<FileDownload> m_waiting;
    QList<WebRequest *> m_running;
};
