/*
 * Runs one update attempt as a chain of steps on the worker's thread. start requests the manifest;
 * readManifest, and readSignature when release keys are built in, take the bounded answers;
 * acceptManifest parses and checks the release; checkFile finds installed files with matching
 * digests; downFile places and checks each file. Every step reports its pro value in rising order,
 * and any failure emits error once and ends the chain by returning. The metadata requests share
 * one reply pointer, one failure text and one single-shot silence timer, so only one runs at a
 * time. cancel sets a flag the later steps check and aborts the running request.
 */
#include "updatework.h"

#include "basewidget.h"
#include "filedigest.h"
#include "filerequest.h"
#include "logging.h"
#include "platform.h"
#include "serveraddress.h"
#include "signature.h"
#include "trustanchor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include <algorithm>

// The inputs every attempt reads; start, checkFile and downFile use them unchecked, so they must
// be set before start runs.
QString UpdateWork::updateVersion;
QString UpdateWork::currentDir;
QString UpdateWork::newDir;

UpdateWork::UpdateWork(QObject *parent)
    : QObject(parent)
{
}

UpdateWork::~UpdateWork()
{
    // The manager is made in start without a parent, so it is released here, through the event
    // loop of its thread.
    if (m_http)
        m_http->deleteLater();
}

QString UpdateWork::hashFile(const QString &path)
{
    return Manifest::hashFile(path);
}

bool UpdateWork::isPlainVersion(const QString &version)
{
    static const QRegularExpression plain(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return version.size() <= 64 && plain.match(version).hasMatch();
}

int UpdateWork::timeoutMs()
{
    // Read again on each call, so a changed "service.ini" counts from the next attempt on.
    const QSettings service(BaseWidget::programDir() + QStringLiteral("/service.ini"), QSettings::IniFormat);
    bool ok = false;
    const int seconds = service.value(QStringLiteral("update/timeout")).toInt(&ok);
    // A timeout of 90 gives 90000 ms; 0, negatives, non-numbers and anything above 3600 fall back
    // to FileRequest::defaultTimeoutMs.
    return ok && seconds > 0 && seconds <= 3600 ? seconds * 1000 : FileRequest::defaultTimeoutMs;
}

void UpdateWork::start()
{
    const QString address = Manifest::manifestAddress(ServerAddress::web(), updateVersion);
    qCDebug(lcUpdate) << address;
    m_signed = !TrustAnchor::keys().isEmpty();
    if (!m_signed)
        qCDebug(lcUpdate) << "no release key built in: the release is taken as the server hands it";
    // Created here, in the worker thread, so that its replies are handled there.
    m_http = new QNetworkAccessManager();
    // One timeout bounds both the file downloads, through FileRequest, and the silence on metadata
    // requests.
    const int timeout = timeoutMs();
    m_request = new FileRequest(*m_http, timeout, this);
    m_silence = new QTimer(this);
    m_silence->setSingleShot(true);
    m_silence->setInterval(timeout);
    connect(m_silence, &QTimer::timeout, this, [this] {
        // The reason is recorded before the abort, so takeMetadata logs it instead of the reply's
        // generic abort text.
        m_metadataFailure = QStringLiteral("no answer for %1 s").arg(m_silence->interval() / 1000.0);
        m_metadataReply->abort();
    });
    requestMetadata(address, Manifest::maxSize, &UpdateWork::readManifest);
}

void UpdateWork::requestMetadata(const QString &address, qint64 maxSize, void (UpdateWork::*done)())
{
    m_metadataFailure.clear();
    // Each call replaces m_metadataReply and clears the failure text, so the previous request must
    // have ended first.
    m_metadataReply = m_http->get(QNetworkRequest(QUrl(address, QUrl::TolerantMode)));
    // A silent server, and an answer larger than the metadata of any release, end the request.
    connect(m_metadataReply, &QNetworkReply::downloadProgress, this, [this, maxSize](qint64 received, qint64 total) {
        // Each chunk restarts the timer: the limit is time without data, not the length of the
        // whole transfer.
        m_silence->start();
        // The announced total counts as well, so with maxSize 4096 an answer declaring 5000 bytes
        // ends before its body arrives.
        if (received > maxSize || total > maxSize) {
            m_metadataFailure = QStringLiteral("answer larger than %1 bytes").arg(maxSize);
            m_metadataReply->abort();
        }
    });
    // Direct: done runs at once as finished is emitted, on this thread, with the reply still
    // current.
    connect(m_metadataReply, &QNetworkReply::finished, this, done, Qt::DirectConnection);
    // Started after the request is sent, so waiting for the first byte is bounded too.
    m_silence->start();
}

bool UpdateWork::takeMetadata(QByteArray *body)
{
    // Stopped first, so a late timeout cannot abort a reply that is already being handled.
    m_silence->stop();
    // A cancelled attempt reports nothing more, not even error.
    if (m_cancelled)
        return false;
    // Only a 2xx answer counts: a redirection is not followed, wherever it points.
    const int status = m_metadataReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only when nothing else failed: a 302 becomes "answered 302", and a missing status reads as
    // 0, which fails too.
    if (m_metadataFailure.isEmpty() && m_metadataReply->error() == QNetworkReply::NoError && (status < 200 || status > 299))
        m_metadataFailure = QStringLiteral("answered %1").arg(status);
    if (!m_metadataFailure.isEmpty() || m_metadataReply->error() != QNetworkReply::NoError) {
        qCDebug(lcUpdate) << m_metadataReply->url()
                          << (m_metadataFailure.isEmpty() ? m_metadataReply->errorString() : m_metadataFailure);
        emit error(-1);
        return false;
    }
    *body = m_metadataReply->readAll();
    return true;
}

void UpdateWork::cancel()
{
    m_cancelled = true;
    if (m_metadataReply && !m_metadataReply->isFinished()) {
        m_metadataFailure = QStringLiteral("cancelled");
        m_metadataReply->abort();
    }
    if (m_request)
        m_request->abort();
}

void UpdateWork::readManifest()
{
    if (!takeMetadata(&m_manifestBytes))
        return;
    // Without keys the manifest is accepted as it came.
    if (!m_signed) {
        acceptManifest();
        return;
    }
    // The signature is checked over the bytes as they came, before any reader looks at them.
    requestMetadata(Manifest::signatureAddress(ServerAddress::web(), updateVersion), 4096, &UpdateWork::readSignature);
}

void UpdateWork::readSignature()
{
    QByteArray signature;
    if (!takeMetadata(&signature))
        return;
    // The index of the key that verified it, used only for the log.
    int key = -1;
    if (!Signature::verify(m_manifestBytes, signature, TrustAnchor::keys(), &key)) {
        qCDebug(lcUpdate) << "the manifest's signature is not of a trusted key";
        emit error(-1);
        return;
    }
    qCDebug(lcUpdate) << "manifest signed with trusted key" << key;
    acceptManifest();
}

void UpdateWork::acceptManifest()
{
    // Emitted before parsing, so a manifest that fails to parse gives 10 followed by error(-1).
    emit pro(10);
    if (!m_manifest.parse(m_manifestBytes)) {
        emit error(-1);
        return;
    }
    qCDebug(lcUpdate) << "version" << m_manifest.version;
    if (m_signed) {
        // A genuine manifest of another version is no answer to this one; and every file is
        // checked against the SHA-256 the signature covers.
        static const QRegularExpression sha256(QStringLiteral("^[0-9a-f]{64}$"));
        // Each entry needs 64 lower-case hexadecimal digits; an empty file list passes here and is
        // refused in checkFile.
        const bool complete = std::all_of(m_manifest.files.cbegin(), m_manifest.files.cend(),
                                          [](const UpdateFile &file) { return sha256.match(file.sha256).hasMatch(); });
        // The version must equal the requested string exactly.
        if (m_manifest.version != updateVersion || !complete) {
            qCDebug(lcUpdate) << "signed manifest of version" << m_manifest.version << "for" << updateVersion
                              << (complete ? "" : "without the SHA-256 of every file");
            emit error(-1);
            return;
        }
    }
    qCInfo(lcUpdate).noquote() << "step done: release" << m_manifest.version
                               << (m_signed ? "(signature checked)" : "(no release key built in: unsigned)");
    // Notes go out before any file work begins.
    for (const QString &note : qAsConst(m_manifest.notes))
        emit content(note);
    checkFile();
}

void UpdateWork::checkFile()
{
    emit pro(20);
    // An empty list fails the attempt after pro(20).
    if (m_manifest.files.isEmpty()) {
        emit error(-1);
        return;
    }
    qCDebug(lcUpdate) << m_manifest.files.size() << "files";
    // Taken by value, so setting localFile leaves m_manifest as parsed.
    for (UpdateFile file : qAsConst(m_manifest.files)) {
        const QString check = Manifest::checkPath(currentDir, file);
        // An entry that leaves its folder is not even looked at; placing it fails the attempt.
        if (Manifest::staysInside(currentDir, newDir, file) && QFileInfo(check).isFile() && matches(check, file))
            file.localFile = check;
        // Every entry is kept, matched or not; one left without a localFile is downloaded.
        m_work.append(file);
    }
    qCInfo(lcUpdate).noquote() << "step done: installation compared,"
                               << std::count_if(m_work.cbegin(), m_work.cend(), [](const UpdateFile &file) { return !file.localFile.isEmpty(); })
                               << "of" << m_work.size() << "files unchanged";
    emit pro(30);
    m_regs = m_manifest.regs;
    m_bats = m_manifest.bats;
    downFile();
}

void UpdateWork::downFile()
{
    emit pro(40);
    for (const UpdateFile &file : qAsConst(m_work)) {
        if (m_cancelled)
            return;
        // Checked again here, so an entry outside its folder fails the attempt with error(-2)
        // instead of being skipped.
        if (!Manifest::staysInside(currentDir, newDir, file)) {
            qCDebug(lcUpdate) << "refused entry (outside its folder):" << file.path << file.name;
            emit error(-2);
            return;
        }
        // placeFile has already emitted the error.
        if (!placeFile(file))
            return;
    }
    emit pro(70);
    // Plugin files: nothing fills this list yet, so nothing is requested.
    for (const UpdateFile &plugin : qAsConst(m_pluginWork)) {
        const QString address = m_manifest.streamUrl + QStringLiteral("?path=plugins/") + plugin.path + QLatin1Char('/')
            + plugin.name + QStringLiteral("&version=") + updateVersion;
        if (!fetchFile(address, plugin.localFile))
            return;
    }
    // A cancel during the last file stops the chain before pro(100), which the window takes as
    // success.
    if (m_cancelled)
        return;
    qCInfo(lcUpdate).noquote() << "step done: new folder filled and checked," << newDir;
    emit pro(100);
}

bool UpdateWork::matches(const QString &path, const UpdateFile &file) const
{
    // The SHA-256 is computed only for a signed release.
    const FileDigest::Result digest = FileDigest::of(path, m_signed);
    // An unreadable file (digest.ok false) never matches.
    return digest.ok && digest.sha1 == file.hashCode && (!m_signed || digest.sha256 == file.sha256);
}

bool UpdateWork::clearTarget(const QString &target)
{
    const QFileInfo info(target);
    // A dangling symlink reports that it does not exist, hence the second test.
    if (!info.exists() && !info.isSymLink())
        return true;
    // What a failed attempt left (a half-written file, a read-only one, a folder of that name).
    // The removals' own results are not the question: whether anything still lies there is.
    if (info.isDir() && !info.isSymLink())
        QDir(target).removeRecursively();
    else {
        // Done first, so a read-only leftover can be removed.
        Platform::makeRemovable(target);
        QFile::remove(target);
    }
    const QFileInfo after(target);
    // e.g. a folder that removeRecursively could only partly empty still exists, and the attempt
    // fails on it.
    return !after.exists() && !after.isSymLink();
}

bool UpdateWork::placeFile(const UpdateFile &file)
{
    const QString target = Manifest::targetPath(newDir, file);
    // Cleared first because QFile::copy does not overwrite an existing file.
    if (!clearTarget(target)) {
        qCDebug(lcUpdate) << "cannot replace what lies at" << target;
        emit error(-2);
        return false;
    }
    if (file.localFile.isEmpty()) {
        const QString address = Manifest::downloadAddress(m_manifest.streamUrl, file, updateVersion);
        if (!fetchFile(address, target))
            return false;
    } else {
        qCDebug(lcUpdate) << "copy";
        // Creates the target's folders, which the new installation does not have yet.
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file.localFile, target)) {
            qCDebug(lcUpdate) << "copy failed:" << file.localFile << target;
            emit error(-2);
            return false;
        }
    }
    // Copied or downloaded, the file in the new folder is what the manifest names, or nothing is
    // switched over.
    if (!matches(target, file)) {
        // Copies are checked too: the installed file may have changed since checkFile hashed it.
        qCDebug(lcUpdate) << "hash differs:" << target;
        emit error(-2);
        return false;
    }
    return true;
}

bool UpdateWork::fetchFile(const QString &address, const QString &target)
{
    QString reason;
    if (m_request->fetch(address, target, &reason))
        return true;
    qCDebug(lcUpdate) << "download failed:" << address << reason;
    // After a cancel the failure is the abort's doing, so no error is reported.
    if (!m_cancelled)
        emit error(-2);
    return false;
}
