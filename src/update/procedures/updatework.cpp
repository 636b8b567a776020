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
#include <QStorageInfo>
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
    setup.proxy = service.proxy;
    setup.tries = service.networkTries;
    setup.productKey = QFileInfo(productFolderOf(newDir)).fileName();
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
    if (m_client)
        m_client->deleteLater();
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
    WebClient::Setup web;
    web.program = QStringLiteral("update");
    web.productKey = m_setup.productKey;
    web.proxy = m_setup.proxy;
    web.silenceMs = m_setup.timeoutMs;
    web.clock = m_setup.clock;
    web.tries = m_setup.tries;
    m_client = new WebClient(web);
    m_client->setSignInAsker(m_setup.signIn);
    m_client->setLimit(1);
    ReleaseFetch::Setup release;
    release.webServer = m_setup.webServer;
    release.version = m_setup.updateVersion;
    release.http2 = m_setup.connections > 1;
    release.signedRelease = m_signed;
    m_release = new ReleaseFetch(*m_client, release, this);
    connect(m_release, &ReleaseFetch::fetched, this, &UpdateWork::acceptManifest);
    connect(m_release, &ReleaseFetch::failed, this, [this](const WebFailure &failure) { failOfNetwork(-1, failure); });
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
    m_requests = new RequestQueue(
        *m_client, connections > 1,
        [this](const FileDownload &download, bool ok, const WebFailure &failure, qint64 resumedAt) {
            requestEnded(download, ok, failure, resumedAt);
        },
        [this](const FileDownload &download, qint64 received) { countBytes(download.index, received, false); }, this);
    // Halved already for each 429 the manifest's requests met.
    m_client->setLimit(connections == 1 ? 1 : http2 ? 32 : connections);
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
    if (!spaceSuffices())
        return;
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
        countBytes(index, QFileInfo(staged).size(), true);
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
        // The size the manifest names bounds the body; an older manifest names none, and then a
        // fixed bound holds.
        download.exactSize = file.size;
        download.maxSize = file.size >= 0 ? file.size : maxUnsizedFile;
        download.target = m_partials.path(file);
        if (download.target.isEmpty())
            download.target = m_staging.path(index);
        else
            download.tagFile = download.target + PartialDownloads::tagSuffix();
    }
    m_requests->add(download, first);
}

void UpdateWork::requestEnded(const FileDownload &download, bool ok, const WebFailure &why, qint64 resumedAt)
{
    if (m_ended)
        return;
    const UpdateFile file = m_work.at(download.index);
    const QString staged = m_staging.path(download.index);
    const int index = download.index;
    const int patch = download.patch;
    QString failure;
    if (!ok)
        countBytes(index, 0, false);
    if (!ok && patch >= 0) {
        qCDebug(lcUpdate).noquote() << "patch not received, the file comes whole:" << file.path + file.name << why.logText();
        queue(index, -1, true);
    } else if (!ok) {
        // What arrived of the file stays where it was written, for the next attempt to continue.
        qCDebug(lcUpdate).noquote() << QStringLiteral("download failed: %1%2 %3").arg(file.path, file.name, why.logText());
        failOfNetwork(-2, why);
    } else if (patch >= 0) {
        m_jobs->patch(Manifest::checkPath(m_setup.currentDir, file), download.target, staged, file.size, m_signed,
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
        countBytes(index, QFileInfo(staged).size(), true);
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

void UpdateWork::failOfNetwork(int err, const WebFailure &failure)
{
    if (m_ended)
        return;
    // A refused signature is no network failure: the texts of the window say it.
    if (failure.isFailure() && failure.kind() != WebFailure::Kind::Cancelled)
        emit reason(failure.userText(true), failure.userText(false));
    if (err == -1) {
        m_ended = true;
        emit error(-1);
        return;
    }
    fail(failure.logText());
}

bool UpdateWork::spaceSuffices()
{
    // Every file of the release is written into the new folder (copied, patched or downloaded,
    // the downloads first beside it on the same volume and then moved): all of it must fit.
    // Where the manifest names no size, the installed file's stands for it.
    qint64 needed = 0;
    for (const UpdateFile &file : qAsConst(m_work)) {
        const qint64 size = file.size >= 0 ? file.size : QFileInfo(Manifest::checkPath(m_setup.currentDir, file)).size();
        needed += qMax<qint64>(0, size);
    }
    m_bytesTotal = needed;
    const QStorageInfo volume(productFolderOf(m_setup.newDir));
    if (!volume.isValid() || !volume.isReady() || volume.bytesAvailable() < 0 || needed <= volume.bytesAvailable())
        return true;
    const auto megabytes = [](qint64 bytes) { return QString::number((bytes + 1024 * 1024 - 1) / (1024 * 1024)); };
    emit reason(QStringLiteral("磁盘空间不足：需要 %1 MB，可用 %2 MB").arg(megabytes(needed), megabytes(volume.bytesAvailable())),
                QStringLiteral("Not enough disk space: %1 MB needed, %2 MB free").arg(megabytes(needed), megabytes(volume.bytesAvailable())));
    fail(QStringLiteral("not enough space on %1: %2 bytes needed, %3 free").arg(volume.rootPath()).arg(needed).arg(volume.bytesAvailable()));
    return false;
}

void UpdateWork::countBytes(int index, qint64 received, bool finished)
{
    if (finished) {
        m_receiving.remove(index);
        m_bytesDone += received;
    } else if (received > 0) {
        m_receiving.insert(index, received);
    } else {
        m_receiving.remove(index);
    }
    qint64 done = m_bytesDone;
    for (const qint64 bytes : qAsConst(m_receiving))
        done += bytes;
    const qint64 total = qMax(m_bytesTotal, done);
    emit bytes(done, total);
    // The log (an unattended run's only view) says how far it is, every five seconds at most.
    if (!m_bytesLogged.isValid()) {
        m_bytesLogged.start();
        m_bytesAtLog = done;
    } else if (m_bytesLogged.elapsed() >= 5000) {
        const double rate = double(done - m_bytesAtLog) * 1000.0 / double(m_bytesLogged.elapsed());
        qCInfo(lcUpdate).noquote() << QStringLiteral("%1 of %2 bytes, %3 KB/s").arg(done).arg(total).arg(rate / 1024.0, 0, 'f', 1);
        m_bytesLogged.restart();
        m_bytesAtLog = done;
    }
}

bool UpdateWork::matches(const FileDigest::Result &digest, const UpdateFile &file) const
{
    return digest.sha1 == file.hashCode && (!m_signed || digest.sha256 == file.sha256);
}
