/*
 * Runs file downloads as WebRequests, no more at once than the client's limit, taking waiting ones
 * from the front of the queue. add() only queues, so startMore() must be called to begin. Each end
 * removes its request, reports through the ended callback with where the download resumed, and
 * starts more. hold() and stop() keep startMore() from starting any; stop() also aborts the
 * running ones, and hold(false) starts nothing by itself.
 */
#include "requestqueue.h"

#include "logging.h"
#include "webclient.h"
#include "webrequest.h"

#include <algorithm>

RequestQueue::RequestQueue(WebClient &client, bool http2, Ended ended, Progress progress, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_http2(http2)
    , m_ended(std::move(ended))
    , m_progress(std::move(progress))
{
}

RequestQueue::~RequestQueue()
{
    m_stopped = true;
    const QList<WebRequest *> running = m_running;
    m_running.clear();
    qDeleteAll(running);
}

void RequestQueue::hold(bool held)
{
    m_held = held;
}

void RequestQueue::add(const FileDownload &download, bool first)
{
    // A download added first goes ahead of every waiting one; sortByIndex() puts them back in
    // index order, with equal indexes in no fixed order since std::sort is not stable.
    if (first)
        m_waiting.prepend(download);
    else
        m_waiting.append(download);
}

void RequestQueue::sortByIndex()
{
    std::sort(m_waiting.begin(), m_waiting.end(), [](const FileDownload &a, const FileDownload &b) { return a.index < b.index; });
}

void RequestQueue::startMore()
{
    if (m_stopped || m_held)
        return;
    while (m_running.size() < m_client.limit() && !m_waiting.isEmpty()) {
        const FileDownload download = m_waiting.takeFirst();
        auto *request = new WebRequest(m_client, this);
        m_running.append(request);
        connect(request, &WebRequest::finished, this, [this, request, download](bool ok, const WebFailure &failure) {
            ended(request, download, ok, failure);
        });
        connect(request, &WebRequest::progress, this, [this, download](qint64 received, qint64) {
            if (m_progress)
                m_progress(download, received);
        });
        WebRequest::Spec spec;
        spec.url = QUrl(download.address, QUrl::TolerantMode);
        spec.target = download.target;
        spec.tagFile = download.tagFile;
        spec.maxSize = download.maxSize;
        spec.exactSize = download.exactSize;
        spec.http2 = m_http2;
        request->start(spec);
    }
}

void RequestQueue::stop()
{
    m_stopped = true;
    // A copy is walked, so an end handled by ended() during abort() cannot change the list under
    // the loop.
    const QList<WebRequest *> running = m_running;
    for (WebRequest *request : running)
        request->abort();
}

void RequestQueue::ended(WebRequest *request, const FileDownload &download, bool ok, const WebFailure &failure)
{
    m_running.removeOne(request);
    // deleteLater, not delete: this runs from the request's own finished signal, and resumedAt()
    // is still read below.
    request->deleteLater();
    m_ended(download, ok, failure, request->resumedAt());
    startMore();
}
