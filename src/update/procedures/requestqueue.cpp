#include "requestqueue.h"

#include "filerequest.h"
#include "logging.h"

#include <algorithm>

RequestQueue::RequestQueue(QNetworkAccessManager &http, int timeoutMs, bool http2, Ended ended, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_timeoutMs(timeoutMs)
    , m_http2(http2)
    , m_ended(std::move(ended))
{
}

RequestQueue::~RequestQueue()
{
    m_stopped = true;
    const QList<FileRequest *> running = m_running;
    m_running.clear();
    qDeleteAll(running);
}

void RequestQueue::setLimit(int limit)
{
    m_limit = limit;
}

void RequestQueue::hold(bool held)
{
    m_held = held;
}

void RequestQueue::add(const FileDownload &download, bool first)
{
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
    while (m_running.size() < m_limit && !m_waiting.isEmpty()) {
        const FileDownload download = m_waiting.takeFirst();
        qCDebug(lcUpdate) << "request" << download.address;
        auto *request = new FileRequest(m_http, m_timeoutMs, this);
        if (!download.tagFile.isEmpty())
            request->setResumable(download.tagFile);
        m_running.append(request);
        connect(request, &FileRequest::finished, this, [this, request, download](bool ok, const QString &why) {
            ended(request, download, ok, why);
        });
        request->start(download.address, download.target, download.maxSize, m_http2);
    }
}

void RequestQueue::stop()
{
    m_stopped = true;
    const QList<FileRequest *> running = m_running;
    for (FileRequest *request : running)
        request->abort();
}

void RequestQueue::ended(FileRequest *request, const FileDownload &download, bool ok, const QString &why)
{
    m_running.removeOne(request);
    request->deleteLater();
    m_ended(download, ok, why, request->resumedAt());
    startMore();
}
