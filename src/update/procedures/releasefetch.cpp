#include "releasefetch.h"

#include "logging.h"
#include "signature.h"
#include "trustanchor.h"
#include "webclient.h"
#include "webrequest.h"

#include <QRegularExpression>

#include <algorithm>

ReleaseFetch::ReleaseFetch(WebClient &client, const Setup &setup, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_setup(setup)
{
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
    if (m_request)
        m_request->abort();
}

void ReleaseFetch::request(const QString &address, qint64 maxSize, void (ReleaseFetch::*done)(bool, const WebFailure &))
{
    // The manifest's request may be the one whose end called this: it goes from the event loop.
    if (m_request)
        m_request->deleteLater();
    m_request = new WebRequest(m_client, this);
    connect(m_request, &WebRequest::finished, this, done);
    WebRequest::Spec spec;
    spec.url = QUrl(address, QUrl::TolerantMode);
    // An answer larger than the metadata of any release is not read.
    spec.maxSize = maxSize;
    // The connection it opens is the one the files share, where the server speaks HTTP/2.
    spec.http2 = m_setup.http2;
    m_request->start(spec);
}

bool ReleaseFetch::take(bool ok, const WebFailure &failure, QByteArray *body)
{
    if (m_cancelled)
        return false;
    if (!ok) {
        qCWarning(lcUpdate).noquote() << failure.logText();
        emit failed(failure);
        return false;
    }
    *body = m_request->body();
    m_http2 = m_request->http2Used();
    return true;
}

void ReleaseFetch::readManifest(bool ok, const WebFailure &failure)
{
    if (!take(ok, failure, &m_manifest))
        return;
    if (!m_setup.signedRelease) {
        emit fetched(m_manifest, m_http2);
        return;
    }
    // The signature is checked over the bytes as they came, before any reader looks at them.
    request(Manifest::signatureAddress(m_setup.webServer, m_setup.version), 4096, &ReleaseFetch::readSignature);
}

void ReleaseFetch::readSignature(bool ok, const WebFailure &failure)
{
    QByteArray signature;
    if (!take(ok, failure, &signature))
        return;
    int key = -1;
    if (!Signature::verify(m_manifest, signature, TrustAnchor::keys(), &key)) {
        qCWarning(lcUpdate) << "the manifest's signature is not of a trusted key";
        emit failed(WebFailure());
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
