#include "releasefetch.h"

#include "logging.h"
#include "signature.h"
#include "trustanchor.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

ReleaseFetch::ReleaseFetch(QNetworkAccessManager &http, const Setup &setup, QObject *parent)
    : QObject(parent)
    , m_http(http)
    , m_setup(setup)
    , m_silence(new QTimer(this))
{
    m_silence->setSingleShot(true);
    m_silence->setInterval(m_setup.timeoutMs);
    connect(m_silence, &QTimer::timeout, this, [this] {
        m_failure = QStringLiteral("no answer for %1 s").arg(m_silence->interval() / 1000.0);
        m_reply->abort();
    });
}

void ReleaseFetch::start()
{
    const QString address = Manifest::manifestAddress(m_setup.webServer, m_setup.version);
    qCDebug(lcUpdate) << address;
    if (!m_setup.signedRelease)
        qCDebug(lcUpdate) << "no release key built in: the release is taken as the server hands it";
    request(address, Manifest::maxSize, &ReleaseFetch::readManifest);
}

void ReleaseFetch::cancel()
{
    m_cancelled = true;
    if (m_reply && !m_reply->isFinished()) {
        m_failure = QStringLiteral("cancelled");
        m_reply->abort();
    }
}

void ReleaseFetch::request(const QString &address, qint64 maxSize, void (ReleaseFetch::*done)())
{
    m_failure.clear();
    const QUrl url(address, QUrl::TolerantMode);
    QNetworkRequest request(url);
    // The connection it opens is the one the files share, where the server speaks HTTP/2.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, m_setup.http2 && url.scheme() == QLatin1String("https"));
    m_reply = m_http.get(request);
    // A silent server, and an answer larger than the metadata of any release, end the request.
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this, maxSize](qint64 received, qint64 total) {
        m_silence->start();
        if (received > maxSize || total > maxSize) {
            m_failure = QStringLiteral("answer larger than %1 bytes").arg(maxSize);
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, done, Qt::DirectConnection);
    m_silence->start();
}

bool ReleaseFetch::take(QByteArray *body)
{
    m_silence->stop();
    if (m_cancelled)
        return false;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_failure.isEmpty() && m_reply->error() == QNetworkReply::NoError && (status < 200 || status > 299))
        m_failure = QStringLiteral("answered %1").arg(status);
    if (!m_failure.isEmpty() || m_reply->error() != QNetworkReply::NoError) {
        qCDebug(lcUpdate) << m_reply->url() << (m_failure.isEmpty() ? m_reply->errorString() : m_failure);
        emit failed();
        return false;
    }
    *body = m_reply->readAll();
    m_http2 = m_reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool();
    return true;
}

void ReleaseFetch::readManifest()
{
    if (!take(&m_manifest))
        return;
    if (!m_setup.signedRelease) {
        emit fetched(m_manifest, m_http2);
        return;
    }
    // The signature is checked over the bytes as they came, before any reader looks at them.
    request(Manifest::signatureAddress(m_setup.webServer, m_setup.version), 4096, &ReleaseFetch::readSignature);
}

void ReleaseFetch::readSignature()
{
    QByteArray signature;
    if (!take(&signature))
        return;
    int key = -1;
    if (!Signature::verify(m_manifest, signature, TrustAnchor::keys(), &key)) {
        qCDebug(lcUpdate) << "the manifest's signature is not of a trusted key";
        emit failed();
        return;
    }
    qCDebug(lcUpdate) << "manifest signed with trusted key" << key;
    emit fetched(m_manifest, m_http2);
}

bool ReleaseFetch::accept(const QByteArray &bytes, const QString &version, bool signedRelease, Manifest *manifest)
{
    if (!manifest->parse(bytes))
        return false;
    qCDebug(lcUpdate) << "version" << manifest->version;
    if (signedRelease) {
        // A genuine manifest of another version is no answer to this one; and every file is
        // checked against the SHA-256 the signature covers.
        static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
        const bool complete = std::all_of(manifest->files.cbegin(), manifest->files.cend(),
                                          [](const UpdateFile &file) { return sha256.match(file.sha256).hasMatch(); });
        if (manifest->version != version || !complete) {
            qCDebug(lcUpdate) << "signed manifest of version" << manifest->version << "for" << version
                              << (complete ? "" : "without the SHA-256 of every file");
            return false;
        }
    }
    qCInfo(lcUpdate).noquote() << "step done: release" << manifest->version
                               << (signedRelease ? "(signature checked)" : "(no release key built in: unsigned)");
    return true;
}
