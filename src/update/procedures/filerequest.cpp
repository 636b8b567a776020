#include "filerequest.h"

#include <algorithm>

#include "logging.h"
#include "platform.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
// How much the network thread may hold for a request before it waits for the file: with 256 KiB
// the two threads handed over four times as often, for an eighth more CPU time on a 1 GiB file.
constexpr qint64 kReadBuffer = 1024 * 1024;
// What one read takes from it: still in the processor's cache when it is written.
constexpr qint64 kBlock = 256 * 1024;
}

FileRequest::FileRequest(QNetworkAccessManager &http, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_timeoutMs(timeoutMs)
{
    m_silence.setSingleShot(true);
    m_silence.setInterval(m_timeoutMs);
    connect(&m_silence, &QTimer::timeout, this, [this] { fail(QStringLiteral("no answer for %1 s").arg(m_timeoutMs / 1000.0)); });
}

FileRequest::~FileRequest()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply;
    }
}

bool FileRequest::fetch(QNetworkAccessManager &http, const QString &address, const QString &target, QString *errorText)
{
    FileRequest request(http, defaultTimeoutMs);
    return request.fetch(address, target, errorText);
}

void FileRequest::abort()
{
    if (m_reply)
        fail(QStringLiteral("aborted"));
}

void FileRequest::fail(const QString &why)
{
    if (m_failure.isEmpty())
        m_failure = why;
    // At once: with the bounded read buffer, a reply nobody reads would never finish.
    if (m_reply)
        m_reply->abort();
}

int FileRequest::status() const
{
    return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool FileRequest::isContent() const
{
    // Only a 2xx answer is content: an error page is not, and a redirection is not followed.
    return status() >= 200 && status() <= 299;
}

void FileRequest::setResumable(const QString &validatorFile)
{
    m_validatorFile = validatorFile;
}

namespace {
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
    QFile::remove(path);
    return file.open(QIODevice::NewOnly | QIODevice::WriteOnly | mode);
}
} // namespace

QByteArray FileRequest::validator() const
{
    // A weak ETag does not name the bytes, only the meaning: If-Range takes strong ones only.
    const QByteArray etag = m_reply->rawHeader("ETag").trimmed();
    if (isPlainTag(etag) && !etag.startsWith("W/"))
        return etag;
    const QByteArray modified = m_reply->rawHeader("Last-Modified").trimmed();
    return isPlainTag(modified) ? modified : QByteArray();
}

bool FileRequest::continuesFile() const
{
    if (status() != 206 || m_offset <= 0)
        return false;
    // "bytes FIRST-LAST/TOTAL": the part asked for begins where the file stops.
    const QByteArray range = m_reply->rawHeader("Content-Range").trimmed();
    return range.startsWith("bytes " + QByteArray::number(m_offset) + '-');
}

void FileRequest::keepValidator()
{
    if (m_validatorFile.isEmpty() || continuesFile())
        return;
    // The file starts over: the tag of these bytes replaces the earlier one. Written after the
    // file was emptied and before its first byte, so the two always belong together.
    const QByteArray tag = validator();
    QFile file(m_validatorFile);
    if (tag.isEmpty() || !createNew(file, m_validatorFile, QIODevice::NotOpen) || file.write(tag) != tag.size() || !file.flush()) {
        // Without a tag the next request cannot ask for the rest: it starts over. A tag that
        // cannot be removed names the earlier answer: a server whose file changed answers such
        // a request with all of it, and the result's hash decides in any case.
        file.close();
        QFile::remove(m_validatorFile);
    }
}

void FileRequest::start(const QString &address, const QString &target, qint64 maxSize, bool http2)
{
    Q_ASSERT(!m_reply);
    m_address = address;
    m_target = target;
    m_http2 = http2;
    m_maxSize = maxSize;
    m_written = 0;
    m_offset = 0;
    m_failure.clear();
    m_bodyStarted = false;
    m_out.close();
    m_out.setFileName(target);
    m_block.resize(size_t(kBlock));
    const QUrl url(address, QUrl::TolerantMode);
    QNetworkRequest request(url);
    if (!m_validatorFile.isEmpty()) {
        // The rest of what an earlier request wrote, if the server's file is still the one those
        // bytes came from; otherwise the server sends it whole. Only bytes this program wrote are
        // continued: a link or a file with a second name under the partial's or the tag's name
        // (planted while the folder was open to users) is removed and the file fetched whole.
        const QByteArray tag = readTag(m_validatorFile);
        QString why;
        if (!tag.isEmpty() && Platform::openOwnFile(m_out, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered, &why)
            && m_out.size() > 0) {
            m_offset = m_out.size();
            request.setRawHeader("Range", "bytes=" + QByteArray::number(m_offset) + '-');
            request.setRawHeader("If-Range", tag);
        } else {
            if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
                qCInfo(lcUpdate).noquote() << "partial download not continued:" << target << why;
            m_out.close();
            QFile::remove(target);
            QFile::remove(m_validatorFile);
        }
    }
    // HTTP/2 only where TLS negotiates it: a plain server would be sent an upgrade it may not take.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, http2 && url.scheme() == QLatin1String("https"));
    m_reply = m_http.get(request);
    // Without a limit the network thread keeps reading into the reply whenever the disk is slower
    // than the connection, and the whole file can end up in memory.
    m_reply->setReadBufferSize(kReadBuffer);
    // Any sign of life restarts the time limit; a silent answer fails the request.
    connect(m_reply, &QNetworkReply::downloadProgress, &m_silence, [this](qint64, qint64 total) {
        m_silence.start();
        // A part announces what is left of the file.
        if (status() == 206)
            total += m_offset;
        if (m_maxSize >= 0 && total > m_maxSize && isContent())
            fail(QStringLiteral("announces %1 bytes, more than the %2 expected").arg(total).arg(m_maxSize));
    });
    connect(m_reply, &QNetworkReply::metaDataChanged, &m_silence, [this] { m_silence.start(); });
    connect(m_reply, &QNetworkReply::readyRead, this, &FileRequest::drain);
    connect(m_reply, &QNetworkReply::finished, this, &FileRequest::end);
    m_silence.start();
    if (m_reply->isFinished())
        QMetaObject::invokeMethod(this, &FileRequest::end, Qt::QueuedConnection);
}

void FileRequest::drain()
{
    if (!m_reply || !m_failure.isEmpty() || !isContent())
        return;
    if (!m_bodyStarted) {
        m_bodyStarted = true;
        const bool continues = continuesFile();
        if (status() == 206 && !continues) {
            // Another part than the one asked for: what was written cannot be continued. Should
            // the removal fail, the next request asks again and fails the same way; nothing
            // unchecked is ever taken, the result's hash decides.
            m_out.close();
            QFile::remove(m_target);
            if (!m_validatorFile.isEmpty())
                QFile::remove(m_validatorFile);
            fail(QStringLiteral("the server sent another part of the file than the one asked for"));
            return;
        }
        if (!continues) {
            m_offset = 0;
            m_out.close();
        }
        if (!QDir().mkpath(QFileInfo(m_target).absolutePath())
            || (!continues && !createNew(m_out, m_target, QIODevice::Unbuffered))) {
            fail(QStringLiteral("cannot write %1: %2").arg(m_target, m_out.errorString()));
            return;
        }
        m_written = m_offset;
        keepValidator();
    }
    // What has arrived, in large blocks through one buffer made once: small pieces cost a copy
    // and a call each, and a new block each time costs the allocator mapping fresh pages.
    for (;;) {
        const qint64 read = m_reply->read(m_block.data(), qint64(m_block.size()));
        if (read <= 0)
            break;
        m_written += read;
        if (m_maxSize >= 0 && m_written > m_maxSize) {
            fail(QStringLiteral("more than the %1 bytes expected").arg(m_maxSize));
            return;
        }
        if (m_out.write(m_block.data(), read) != read) {
            fail(QStringLiteral("cannot write %1: %2").arg(m_target, m_out.errorString()));
            return;
        }
    }
}

void FileRequest::end()
{
    if (!m_reply || !m_reply->isFinished())
        return;
    m_silence.stop();
    if (m_failure.isEmpty() && m_offset > 0 && status() == 416 && !m_restarted) {
        // The server has no bytes past those written (the file there is shorter now): they are
        // dropped and the file asked for whole, once (bytes that cannot be dropped make the
        // second request fail as the first did).
        m_restarted = true;
        m_reply->disconnect(this);
        m_reply->deleteLater();
        m_reply.clear();
        m_out.close();
        QFile::remove(m_target);
        QFile::remove(m_validatorFile);
        start(m_address, m_target, m_maxSize, m_http2);
        return;
    }
    if (m_failure.isEmpty() && m_reply->error() == QNetworkReply::NoError)
        drain();
    m_out.close();
    if (m_failure.isEmpty() && m_reply->error() != QNetworkReply::NoError)
        m_failure = m_reply->errorString();
    if (m_failure.isEmpty() && !isContent())
        m_failure = QStringLiteral("answered %1").arg(m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    // A write error the file noted on the way, whatever the read loop saw.
    if (m_failure.isEmpty() && m_out.error() != QFile::NoError)
        m_failure = QStringLiteral("cannot write %1: %2").arg(m_target, m_out.errorString());
    m_reply->disconnect(this);
    m_reply->deleteLater();
    m_reply.clear();
    const QString failure = m_failure;
    emit finished(failure.isEmpty(), failure);
}

bool FileRequest::fetch(const QString &address, const QString &target, QString *errorText)
{
    bool ended = false;
    bool ok = false;
    QString failure;
    QEventLoop loop;
    const QMetaObject::Connection done = connect(this, &FileRequest::finished, &loop, [&](bool success, const QString &why) {
        ended = true;
        ok = success;
        failure = why;
        loop.quit();
    });
    start(address, target);
    if (!ended)
        loop.exec();
    disconnect(done);
    // The wait can end without an answer: the thread was asked to quit.
    if (!ended) {
        m_failure = QStringLiteral("the wait was interrupted");
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            m_reply->deleteLater();
            m_reply.clear();
        }
        m_out.close();
        failure = m_failure;
    }
    if (!ok && errorText)
        *errorText = failure;
    return ok;
}
