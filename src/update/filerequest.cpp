#include "filerequest.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {
constexpr qint64 kReadBuffer = 256 * 1024;
}

FileRequest::FileRequest(QNetworkAccessManager &http, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_timeoutMs(timeoutMs)
{
}

bool FileRequest::fetch(QNetworkAccessManager &http, const QString &address, const QString &target, QString *errorText)
{
    FileRequest request(http, defaultTimeoutMs);
    return request.fetch(address, target, errorText);
}

void FileRequest::abort()
{
    m_aborted = true;
    if (m_reply)
        m_reply->abort();
}

bool FileRequest::fetch(const QString &address, const QString &target, QString *errorText)
{
    m_aborted = false;
    const std::unique_ptr<QNetworkReply> reply(m_http.get(QNetworkRequest(QUrl(address, QUrl::TolerantMode))));
    m_reply = reply.get();
    // Without a limit the network thread keeps reading into the reply whenever the disk is slower
    // than the connection, and the whole file can end up in memory.
    reply->setReadBufferSize(kReadBuffer);
    QFile out(target);
    std::vector<char> block(static_cast<size_t>(kReadBuffer));
    QString failure;
    auto fail = [&](const QString &why) {
        if (failure.isEmpty())
            failure = why;
        // At once: with the bounded read buffer, a reply nobody reads would never finish.
        reply->abort();
    };
    // Only a 2xx answer is content: an error page is not, and a redirection is not followed.
    auto isContent = [&] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status <= 299;
    };
    auto drain = [&] {
        if (!failure.isEmpty() || !isContent())
            return;
        if (!out.isOpen()) {
            if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
                fail(QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
                return;
            }
        }
        // What has arrived, in large blocks through one buffer made once: small pieces cost a copy
        // and a call each, and a new block each time costs the allocator mapping fresh pages.
        for (;;) {
            const qint64 read = reply->read(block.data(), qint64(block.size()));
            if (read <= 0)
                break;
            if (out.write(block.data(), read) != read) {
                fail(QStringLiteral("cannot write %1: %2").arg(target, out.errorString()));
                return;
            }
        }
    };
    // Any sign of life restarts the time limit; a silent answer fails the request.
    QTimer silence;
    silence.setSingleShot(true);
    silence.setInterval(m_timeoutMs);
    QObject::connect(&silence, &QTimer::timeout, reply.get(),
                     [&] { fail(QStringLiteral("no answer for %1 s").arg(m_timeoutMs / 1000.0)); });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, &silence, [&] { silence.start(); });
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, &silence, [&] { silence.start(); });

    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished() && !m_aborted) {
        silence.start();
        loop.exec();
    }
    // The wait can end without an answer: the thread was asked to quit, or abort() came first.
    if (!reply->isFinished()) {
        fail(QStringLiteral("the wait was interrupted"));
    } else if (m_aborted) {
        fail(QStringLiteral("aborted"));
    } else if (reply->error() == QNetworkReply::NoError) {
        drain();
    }
    out.close();
    m_reply.clear();
    if (failure.isEmpty() && reply->error() != QNetworkReply::NoError)
        failure = reply->errorString();
    if (failure.isEmpty() && !isContent())
        failure = QStringLiteral("answered %1").arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    // A write error the file noted on the way, whatever the read loop saw.
    if (failure.isEmpty() && out.error() != QFile::NoError)
        failure = QStringLiteral("cannot write %1: %2").arg(target, out.errorString());
    if (!failure.isEmpty()) {
        if (errorText)
            *errorText = failure;
        return false;
    }
    return true;
}
