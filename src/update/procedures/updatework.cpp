#include "updatework.h"

#include "entryjudge.h"
#include "files.h"
#include "filejobs.h"
#include "logging.h"
#include "platform.h"
#include "programfolder.h"
#include "releasefetch.h"
#include "requestqueue.h"
#include "servicesettings.h"
#include "trustanchor.h"
#include "versionnumber.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <algorithm>

namespace {
QString productFolderOf(const QString &newDir)
{
    return newDir.isEmpty() ? QString() : QFileInfo(newDir).absolutePath();
}
} // namespace

UpdateWork::Setup UpdateWork::setupFor(const QString &updateVersion, const QString &currentDir, const QString &newDir)
{
    Setup setup;
    setup.updateVersion = updateVersion;
    setup.currentDir = currentDir;
    setup.newDir = newDir;
    const ServiceSettings service = ServiceSettings::read(ProgramFolder::path());
    setup.webServer = service.web;
    setup.timeoutMs = service.updateTimeoutMs;
    setup.connections = service.updateConnections;
    return setup;
}

UpdateWork::UpdateWork(const Setup &setup, QObject *parent)
    : QObject(parent)
    , m_setup(setup)
    , m_jobs(std::make_unique<FileJobs>(this))
    , m_staging(setup.newDir)
    , m_partials(productFolderOf(setup.newDir), setup.updateVersion)
{
}

UpdateWork::~UpdateWork()
{
    // The pool's jobs report to this object: they end before it does.
    m_jobs->stop();
    delete m_requests;
    delete m_release;
    if (m_http)
        m_http->deleteLater();
}

QString UpdateWork::hashFile(const QString &path)
{
    return Manifest::hashFile(path);
}

bool UpdateWork::isPlainVersion(const QString &version)
{
    return VersionNumber::isPlain(version);
}

void UpdateWork::start()
{
    m_signed = !TrustAnchor::keys().isEmpty();
    // Created here, in the worker thread, so that its replies are handled there.
    m_http = new QNetworkAccessManager();
    ReleaseFetch::Setup release;
    release.webServer = m_setup.webServer;
    release.version = m_setup.updateVersion;
    release.timeoutMs = m_setup.timeoutMs;
    release.http2 = m_setup.connections > 1;
    release.signedRelease = m_signed;
    m_release = new ReleaseFetch(*m_http, release, this);
    connect(m_release, &ReleaseFetch::fetched, this, &UpdateWork::acceptManifest);
    connect(m_release, &ReleaseFetch::failed, this, [this] { emit error(-1); });
    m_release->start();
}

void UpdateWork::cancel()
{
    m_cancelled = true;
    m_ended = true;
    m_jobs->stop();
    if (m_release)
        m_release->cancel();
    if (m_requests)
        m_requests->stop();
}

void UpdateWork::acceptManifest(const QByteArray &bytes, bool http2)
{
    emit pro(10);
    if (!ReleaseFetch::accept(bytes, m_setup.updateVersion, m_signed, &m_manifest)) {
        emit error(-1);
        return;
    }
    for (const QString &note : qAsConst(m_manifest.notes))
        emit content(note);
    const int connections = m_setup.connections;
    m_requests = new RequestQueue(*m_http, m_setup.timeoutMs, connections > 1,
                                  [this](const FileDownload &download, bool ok, const QString &why, qint64 resumedAt) {
                                      requestEnded(download, ok, why, resumedAt);
                                  },
                                  this);
    m_requests->setLimit(connections == 1 ? 1 : http2 ? 32 : connections);
    // One connection waits for the comparison, so that the requests keep the manifest's order.
    m_requests->hold(connections == 1);
    qCDebug(lcUpdate) << m_manifest.files.size() << "files," << connections << "connections" << (http2 ? "(HTTP/2)" : "");
    checkFile();
}

void UpdateWork::checkFile()
{
    emit pro(20);
    if (m_manifest.files.isEmpty()) {
        emit error(-1);
        return;
    }
    const EntryJudge::Verdict verdict = EntryJudge::judge(m_manifest.files, m_setup.currentDir, m_setup.newDir);
    if (!verdict.refusal.isEmpty()) {
        fail(verdict.refusal);
        return;
    }
    m_work = verdict.work;
    QString why;
    if (!m_staging.prepare(m_work, &why)) {
        fail(why);
        return;
    }
    m_partials.prepare();
    for (int index = 0; index < m_work.size(); ++index) {
        const QString check = Manifest::checkPath(m_setup.currentDir, m_work.at(index));
        if (!QFileInfo(check).isFile()) {
            queue(index, -1);
            continue;
        }
        // Copied while it is hashed: a file that turns out unchanged has been read once, and
        // one that changed is replaced below.
        ++m_localPending;
        m_jobs->copy(check, m_staging.path(index), m_signed, [this, index](const FileDigest::Result &digest) {
            localChecked(index, digest);
        });
    }
    if (m_localPending == 0)
        compared();
    m_requests->startMore();
}

void UpdateWork::localChecked(int index, const FileDigest::Result &digest)
{
    if (m_ended)
        return;
    --m_localPending;
    UpdateFile &file = m_work[index];
    const QString staged = m_staging.path(index);
    if (digest.writeFailed) {
        fail(QStringLiteral("copy failed: %1 %2").arg(Manifest::checkPath(m_setup.currentDir, file), staged));
        return;
    }
    if (digest.ok && matches(digest, file)) {
        file.localFile = Manifest::checkPath(m_setup.currentDir, file);
        placed(index);
        if (m_ended)
            return;
    } else {
        // Another version of the file (or one that cannot be read): the copy goes, and the file
        // comes from the server, as a patch of the installed one when the release has one.
        if (!Files::clear(staged)) {
            fail(QStringLiteral("cannot replace what lies at %1").arg(staged));
            return;
        }
        const auto base = std::find_if(file.patches.cbegin(), file.patches.cend(),
                                       [&digest](const UpdatePatch &patch) { return patch.base == digest.sha1; });
        queue(index, digest.ok && base != file.patches.cend() ? int(base - file.patches.cbegin()) : -1);
    }
    if (m_localPending == 0)
        compared();
    m_requests->startMore();
}

void UpdateWork::compared()
{
    qCInfo(lcUpdate).noquote() << "step done: installation compared,"
                               << std::count_if(m_work.cbegin(), m_work.cend(), [](const UpdateFile &file) { return !file.localFile.isEmpty(); })
                               << "of" << m_work.size() << "files unchanged";
    m_compared = true;
    emit pro(30);
    emit pro(40);
    // One connection: the requests go in the manifest's order, as one after the other always did.
    if (m_setup.connections == 1)
        m_requests->sortByIndex();
    m_requests->hold(false);
    if (m_placed == m_work.size())
        finishFiles();
}

void UpdateWork::queue(int index, int patch, bool first)
{
    const UpdateFile &file = m_work.at(index);
    FileDownload download;
    download.index = index;
    download.patch = patch;
    if (patch >= 0 && !m_patchDir) {
        m_patchDir = std::make_unique<QTemporaryDir>();
        // No place for patches: the file comes whole.
        if (!m_patchDir->isValid())
            download.patch = -1;
    }
    if (download.patch >= 0 && m_patchDir->isValid()) {
        const UpdatePatch &offered = file.patches.at(patch);
        download.address = Manifest::patchAddress(m_manifest.streamUrl, file, offered, m_setup.updateVersion);
        download.target = m_patchDir->filePath(QString::number(index));
        download.maxSize = offered.size;
    } else {
        download.patch = -1;
        download.address = Manifest::downloadAddress(m_manifest.streamUrl, file, m_setup.updateVersion);
        download.target = m_partials.path(file);
        if (download.target.isEmpty())
            download.target = m_staging.path(index);
        else
            download.tagFile = download.target + PartialDownloads::tagSuffix();
    }
    m_requests->add(download, first);
}

void UpdateWork::requestEnded(const FileDownload &download, bool ok, const QString &why, qint64 resumedAt)
{
    if (m_ended)
        return;
    const UpdateFile file = m_work.at(download.index);
    const QString staged = m_staging.path(download.index);
    const int index = download.index;
    const int patch = download.patch;
    QString failure;
    if (!ok && patch >= 0) {
        qCDebug(lcUpdate) << "patch not received, the file comes whole:" << file.path << file.name << why;
        queue(index, -1, true);
    } else if (!ok) {
        // What arrived of the file stays where it was written, for the next attempt to continue.
        fail(QStringLiteral("download failed: %1%2 %3").arg(file.path, file.name, why));
    } else if (patch >= 0) {
        m_jobs->patch(Manifest::checkPath(m_setup.currentDir, file), download.target, staged, m_signed,
                      [this, index, patch](bool applied, const QString &why, const FileDigest::Result &digest) {
                          placedChecked(index, patch, applied, why, digest);
                      });
    } else if (!m_partials.take(file, staged, resumedAt, &failure)) {
        fail(failure);
    } else {
        m_jobs->check(staged, m_signed, [this, index](const FileDigest::Result &digest) { placedChecked(index, -1, true, QString(), digest); });
    }
}

void UpdateWork::placedChecked(int index, int patch, bool applied, const QString &why, const FileDigest::Result &digest)
{
    if (m_ended)
        return;
    const UpdateFile &file = m_work.at(index);
    const QString target = Manifest::targetPath(m_setup.newDir, file);
    const QString staged = m_staging.path(index);
    if (applied && digest.ok && matches(digest, file)) {
        placed(index);
        return;
    }
    // Downloaded or patched, the file in the new folder is what the manifest names, or nothing
    // is switched over. A patch that does not give it is no failure yet: the file comes whole.
    if (patch < 0) {
        Files::clear(staged);
        fail(QStringLiteral("hash differs: %1").arg(target));
        return;
    }
    qCDebug(lcUpdate) << "patch did not give the file, it comes whole:" << target << (applied ? QStringLiteral("hash differs") : why);
    if (!Files::clear(staged)) {
        fail(QStringLiteral("cannot replace what lies at %1").arg(staged));
        return;
    }
    queue(index, -1, true);
    m_requests->startMore();
}

void UpdateWork::placed(int index)
{
    QString why;
    if (!m_staging.place(index, m_work.at(index), &why)) {
        fail(why);
        return;
    }
    ++m_placed;
    if (m_compared && m_placed == m_work.size())
        finishFiles();
}

void UpdateWork::finishFiles()
{
    emit pro(70);
    if (m_cancelled)
        return;
    QString why;
    if (!m_staging.finish(&why)) {
        fail(why);
        return;
    }
    m_partials.removeAll();
    m_ended = true;
    qCInfo(lcUpdate).noquote() << "step done: new folder filled and checked," << m_setup.newDir;
    emit pro(100);
}

void UpdateWork::fail(const QString &why)
{
    if (m_ended)
        return;
    m_ended = true;
    qCDebug(lcUpdate).noquote() << why;
    if (m_requests)
        m_requests->stop();
    // Partial downloads stay for the next attempt, those the server tagged.
    m_partials.keepForRetry();
    // What the attempt wrote into the new folder is of no use to anyone: it goes, once the copies
    // and checks on the pool have stopped (at their next megabyte), so that none writes into a
    // folder being removed. A retry makes the folder again.
    m_jobs->stop();
    if (!m_setup.newDir.isEmpty() && !Platform::removeTree(m_setup.newDir))
        qCWarning(lcUpdate).noquote() << "the failed attempt's folder could not be removed:" << m_setup.newDir;
    // The progress values come in their order whatever failed first.
    if (!m_compared) {
        m_compared = true;
        emit pro(30);
        emit pro(40);
    }
    emit error(-2);
}

bool UpdateWork::matches(const FileDigest::Result &digest, const UpdateFile &file) const
{
    return digest.sha1 == file.hashCode && (!m_signed || digest.sha256 == file.sha256);
}
