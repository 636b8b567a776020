#include "updatework.h"

#include "binarypatch.h"
#include "filedigest.h"
#include "filerequest.h"
#include "inifile.h"
#include "lastingstep.h"
#include "logging.h"
#include "platform.h"
#include "programfolder.h"
#include "serveraddress.h"
#include "signature.h"
#include "trustanchor.h"
#include "versionnumber.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

QString UpdateWork::updateVersion;
QString UpdateWork::currentDir;
QString UpdateWork::newDir;

UpdateWork::UpdateWork(QObject *parent)
    : QObject(parent)
    , m_stop(std::make_shared<std::atomic<bool>>(false))
    , m_pool(std::make_unique<QThreadPool>())
{
    // Reading and writing files: two at a time keep a disk busy without crowding the network.
    m_pool->setMaxThreadCount(2);
}

UpdateWork::~UpdateWork()
{
    // The pool's jobs report to this object: they end before it does.
    m_stop->store(true);
    m_pool->clear();
    m_pool->waitForDone();
    qDeleteAll(m_running);
    m_running.clear();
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

namespace {
// A number of the "update" section of "service.ini" beside the program; fallback when it is
// missing or outside least..most.
int updateSetting(const QString &key, int least, int most, int fallback)
{
    const QVariantMap service = IniFile::read(ProgramFolder::path() + QStringLiteral("/service.ini"));
    bool ok = false;
    const int value = service.value(QStringLiteral("update/") + key).toInt(&ok);
    return ok && value >= least && value <= most ? value : fallback;
}
} // namespace

int UpdateWork::timeoutMs()
{
    return updateSetting(QStringLiteral("timeout"), 1, 3600, FileRequest::defaultTimeoutMs / 1000) * 1000;
}

int UpdateWork::connections()
{
    return updateSetting(QStringLiteral("connections"), 1, 16, 4);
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
    m_timeout = timeoutMs();
    m_connections = connections();
    m_silence = new QTimer(this);
    m_silence->setSingleShot(true);
    m_silence->setInterval(m_timeout);
    connect(m_silence, &QTimer::timeout, this, [this] {
        m_metadataFailure = QStringLiteral("no answer for %1 s").arg(m_silence->interval() / 1000.0);
        m_metadataReply->abort();
    });
    requestMetadata(address, Manifest::maxSize, &UpdateWork::readManifest);
}

void UpdateWork::requestMetadata(const QString &address, qint64 maxSize, void (UpdateWork::*done)())
{
    m_metadataFailure.clear();
    const QUrl url(address, QUrl::TolerantMode);
    QNetworkRequest request(url);
    // The connection it opens is the one the files share, where the server speaks HTTP/2.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, m_connections > 1 && url.scheme() == QLatin1String("https"));
    m_metadataReply = m_http->get(request);
    // A silent server, and an answer larger than the metadata of any release, end the request.
    connect(m_metadataReply, &QNetworkReply::downloadProgress, this, [this, maxSize](qint64 received, qint64 total) {
        m_silence->start();
        if (received > maxSize || total > maxSize) {
            m_metadataFailure = QStringLiteral("answer larger than %1 bytes").arg(maxSize);
            m_metadataReply->abort();
        }
    });
    connect(m_metadataReply, &QNetworkReply::finished, this, done, Qt::DirectConnection);
    m_silence->start();
}

bool UpdateWork::takeMetadata(QByteArray *body)
{
    m_silence->stop();
    if (m_cancelled)
        return false;
    // Only a 2xx answer counts: a redirection is not followed, wherever it points.
    const int status = m_metadataReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_metadataFailure.isEmpty() && m_metadataReply->error() == QNetworkReply::NoError && (status < 200 || status > 299))
        m_metadataFailure = QStringLiteral("answered %1").arg(status);
    if (!m_metadataFailure.isEmpty() || m_metadataReply->error() != QNetworkReply::NoError) {
        qCDebug(lcUpdate) << m_metadataReply->url()
                          << (m_metadataFailure.isEmpty() ? m_metadataReply->errorString() : m_metadataFailure);
        emit error(-1);
        return false;
    }
    *body = m_metadataReply->readAll();
    m_http2 = m_metadataReply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool();
    return true;
}

void UpdateWork::cancel()
{
    m_cancelled = true;
    m_ended = true;
    m_stop->store(true);
    if (m_metadataReply && !m_metadataReply->isFinished()) {
        m_metadataFailure = QStringLiteral("cancelled");
        m_metadataReply->abort();
    }
    const QList<FileRequest *> running = m_running;
    for (FileRequest *request : running)
        request->abort();
}

void UpdateWork::readManifest()
{
    if (!takeMetadata(&m_manifestBytes))
        return;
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
        const bool complete = std::all_of(m_manifest.files.cbegin(), m_manifest.files.cend(),
                                          [](const UpdateFile &file) { return sha256.match(file.sha256).hasMatch(); });
        if (m_manifest.version != updateVersion || !complete) {
            qCDebug(lcUpdate) << "signed manifest of version" << m_manifest.version << "for" << updateVersion
                              << (complete ? "" : "without the SHA-256 of every file");
            emit error(-1);
            return;
        }
    }
    qCInfo(lcUpdate).noquote() << "step done: release" << m_manifest.version
                               << (m_signed ? "(signature checked)" : "(no release key built in: unsigned)");
    for (const QString &note : qAsConst(m_manifest.notes))
        emit content(note);
    checkFile();
}

void UpdateWork::checkFile()
{
    emit pro(20);
    if (m_manifest.files.isEmpty()) {
        emit error(-1);
        return;
    }
    qCDebug(lcUpdate) << m_manifest.files.size() << "files," << m_connections << "connections"
                      << (m_http2 ? "(HTTP/2)" : "");
    // Every entry is judged before any file is touched: one outside its folders, two entries
    // with other contents for one file, or a file where another entry needs a folder, and the
    // release is not taken. The same entry twice is placed once. (The files are placed at once,
    // so two entries for one target would write it together.)
    QHash<QString, int> keys;
    for (const UpdateFile &file : qAsConst(m_manifest.files)) {
        if (!Manifest::staysInside(currentDir, newDir, file)) {
            fail(QStringLiteral("refused entry (outside its folder): %1 %2").arg(file.path, file.name));
            return;
        }
        const QString key = Manifest::targetKey(newDir, file);
        const auto same = keys.constFind(key);
        if (same != keys.cend()) {
            const UpdateFile &first = m_work.at(same.value());
            if (first.hashCode != file.hashCode || first.sha256 != file.sha256) {
                fail(QStringLiteral("refused entry (another content for %1%2)").arg(first.path, first.name));
                return;
            }
            continue;
        }
        keys.insert(key, m_work.size());
        m_work.append(file);
    }
    for (auto key = keys.cbegin(); key != keys.cend(); ++key) {
        for (int slash = key.key().indexOf(QLatin1Char('/'), 1); slash > 0; slash = key.key().indexOf(QLatin1Char('/'), slash + 1)) {
            if (keys.contains(key.key().left(slash))) {
                fail(QStringLiteral("refused entry (a file where %1 needs a folder)").arg(key.key()));
                return;
            }
        }
    }
    // What earlier attempts left goes before anything is written, and the folders are made here,
    // one after the other: two threads making one folder at once can both fail (seen under wine).
    QSet<QString> folders;
    for (const UpdateFile &file : qAsConst(m_work)) {
        const QString target = Manifest::targetPath(newDir, file);
        if (!clearTarget(target)) {
            fail(QStringLiteral("cannot replace what lies at %1").arg(target));
            return;
        }
        folders.insert(QFileInfo(target).absolutePath());
    }
    // Every file is written under a name of its own in the staging folder and takes its place
    // only once its content is the one the manifest names: unchecked bytes never stand under a
    // file's name. What an earlier attempt left there goes first.
    if (!clearTarget(stagingFolder())) {
        fail(QStringLiteral("cannot replace what lies at %1").arg(stagingFolder()));
        return;
    }
    folders.insert(stagingFolder());
    for (const QString &folder : qAsConst(folders)) {
        if (!QDir().mkpath(folder)) {
            fail(QStringLiteral("cannot make the folder %1").arg(folder));
            return;
        }
    }
    preparePartials();
    for (int index = 0; index < m_work.size(); ++index) {
        const UpdateFile &file = m_work.at(index);
        const QString target = stagingPath(index);
        const QString check = Manifest::checkPath(currentDir, file);
        if (!QFileInfo(check).isFile()) {
            queue({index, -1});
            continue;
        }
        // Copied while it is hashed: a file that turns out unchanged has been read once, and
        // one that changed is replaced below.
        ++m_localPending;
        const bool withSha256 = m_signed;
        onPool([this, index, check, target, withSha256, stop = m_stop] {
            const FileDigest::Result digest = FileDigest::copy(check, target, withSha256, stop.get());
            QMetaObject::invokeMethod(this, [=] { localChecked(index, digest.ok, digest.writeFailed, digest.sha1, digest.sha256); },
                                      Qt::QueuedConnection);
        });
    }
    if (m_localPending == 0)
        compared();
    startRequests();
}

void UpdateWork::onPool(std::function<void()> job)
{
    const std::shared_ptr<std::atomic<bool>> stop = m_stop;
    m_pool->start([stop, job] {
        if (!stop->load())
            job();
    });
}

void UpdateWork::localChecked(int index, bool ok, bool writeFailed, const QString &sha1, const QString &sha256)
{
    if (m_ended)
        return;
    --m_localPending;
    UpdateFile &file = m_work[index];
    const QString staged = stagingPath(index);
    if (writeFailed) {
        fail(QStringLiteral("copy failed: %1 %2").arg(Manifest::checkPath(currentDir, file), staged));
        return;
    }
    if (ok && matches(sha1, sha256, file)) {
        file.localFile = Manifest::checkPath(currentDir, file);
        if (!place(index))
            return;
        fileDone();
    } else {
        // Another version of the file (or one that cannot be read): the copy goes, and the file
        // comes from the server, as a patch of the installed one when the release has one.
        if (!clearTarget(staged)) {
            fail(QStringLiteral("cannot replace what lies at %1").arg(staged));
            return;
        }
        int patch = -1;
        for (int i = 0; ok && i < file.patches.size() && patch < 0; ++i) {
            if (file.patches.at(i).base == sha1)
                patch = i;
        }
        queue({index, patch});
    }
    if (m_localPending == 0)
        compared();
    startRequests();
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
    if (m_connections == 1)
        std::sort(m_queue.begin(), m_queue.end(), [](const Download &a, const Download &b) { return a.index < b.index; });
    if (m_placed == m_work.size())
        finishFiles();
}

void UpdateWork::queue(const Download &download, bool first)
{
    if (first)
        m_queue.prepend(download);
    else
        m_queue.append(download);
}

void UpdateWork::startRequests()
{
    // One connection waits for the comparison, so that the requests keep the manifest's order.
    if (m_ended || (m_connections == 1 && !m_compared))
        return;
    const int limit = m_connections == 1 ? 1 : m_http2 ? 32 : m_connections;
    while (m_running.size() < limit && !m_queue.isEmpty()) {
        const Download download = m_queue.takeFirst();
        const UpdateFile &file = m_work.at(download.index);
        QString address;
        QString target;
        qint64 maxSize = -1;
        if (download.patch >= 0) {
            if (!m_patchDir) {
                m_patchDir = std::make_unique<QTemporaryDir>();
                if (!m_patchDir->isValid()) {
                    // No place for patches: the file comes whole.
                    queue({download.index, -1}, true);
                    continue;
                }
            }
            const UpdatePatch &patch = file.patches.at(download.patch);
            address = Manifest::patchAddress(m_manifest.streamUrl, file, patch, updateVersion);
            target = m_patchDir->filePath(QString::number(download.index));
            maxSize = patch.size;
        } else {
            address = Manifest::downloadAddress(m_manifest.streamUrl, file, updateVersion);
            target = partialPath(download.index);
            if (target.isEmpty())
                target = stagingPath(download.index);
        }
        qCDebug(lcUpdate) << "request" << address;
        auto *request = new FileRequest(*m_http, m_timeout, this);
        if (download.patch < 0 && target != stagingPath(download.index))
            request->setResumable(target + tagSuffix());
        m_running.append(request);
        connect(request, &FileRequest::finished, this, [this, request, download](bool ok, const QString &why) {
            requestEnded(request, download, ok, why);
        });
        request->start(address, target, maxSize, m_connections > 1);
    }
}

void UpdateWork::requestEnded(FileRequest *request, const Download &download, bool ok, const QString &why)
{
    m_running.removeOne(request);
    request->deleteLater();
    if (m_ended)
        return;
    const UpdateFile file = m_work.at(download.index);
    const QString target = stagingPath(download.index);
    if (!ok && download.patch >= 0) {
        qCDebug(lcUpdate) << "patch not received, the file comes whole:" << file.path << file.name << why;
        queue({download.index, -1}, true);
    } else if (!ok) {
        // What arrived of the file stays where it was written, for the next attempt to continue.
        fail(QStringLiteral("download failed: %1%2 %3").arg(file.path, file.name, why));
        return;
    } else if (download.patch < 0 && !takePartial(download.index, request->resumedAt())) {
        return;
    } else if (download.patch >= 0) {
        const QString patch = m_patchDir->filePath(QString::number(download.index));
        const QString base = Manifest::checkPath(currentDir, file);
        const bool withSha256 = m_signed;
        onPool([this, download, patch, base, target, withSha256, stop = m_stop] {
            QString failure;
            const bool applied = BinaryPatch::apply(base, patch, target, &failure);
            // Done with either way; one that stays goes with the temporary folder at the end.
            QFile::remove(patch);
            const FileDigest::Result digest = applied ? FileDigest::of(target, withSha256, stop.get()) : FileDigest::Result();
            QMetaObject::invokeMethod(this, [=] { placedChecked(download, applied, failure, digest.ok, digest.sha1, digest.sha256); },
                                      Qt::QueuedConnection);
        });
    } else {
        const bool withSha256 = m_signed;
        onPool([this, download, target, withSha256, stop = m_stop] {
            const FileDigest::Result digest = FileDigest::of(target, withSha256, stop.get());
            QMetaObject::invokeMethod(this, [=] { placedChecked(download, true, QString(), digest.ok, digest.sha1, digest.sha256); },
                                      Qt::QueuedConnection);
        });
    }
    startRequests();
}

void UpdateWork::placedChecked(const Download &download, bool applied, const QString &why, bool ok, const QString &sha1,
                               const QString &sha256)
{
    if (m_ended)
        return;
    const UpdateFile &file = m_work.at(download.index);
    const QString target = Manifest::targetPath(newDir, file);
    const QString staged = stagingPath(download.index);
    if (applied && ok && matches(sha1, sha256, file)) {
        if (place(download.index))
            fileDone();
        return;
    }
    // Downloaded or patched, the file in the new folder is what the manifest names, or nothing
    // is switched over. A patch that does not give it is no failure yet: the file comes whole.
    if (download.patch < 0) {
        clearTarget(staged);
        fail(QStringLiteral("hash differs: %1").arg(target));
        return;
    }
    qCDebug(lcUpdate) << "patch did not give the file, it comes whole:" << target << (applied ? QStringLiteral("hash differs") : why);
    if (!clearTarget(staged)) {
        fail(QStringLiteral("cannot replace what lies at %1").arg(staged));
        return;
    }
    queue({download.index, -1}, true);
    startRequests();
}

void UpdateWork::fileDone()
{
    ++m_placed;
    if (m_compared && m_placed == m_work.size())
        finishFiles();
}

void UpdateWork::finishFiles()
{
    emit pro(70);
    if (m_cancelled)
        return;
    // Every file has taken its place: the staging folder is empty, and no part of the release.
    if (!clearTarget(stagingFolder())) {
        fail(QStringLiteral("cannot remove %1").arg(stagingFolder()));
        return;
    }
    // Nothing is left to continue.
    if (!partialRoot().isEmpty() && !Platform::removeTree(partialRoot()))
        qCWarning(lcUpdate).noquote() << "partial downloads not removed:" << partialRoot();
    m_ended = true;
    qCInfo(lcUpdate).noquote() << "step done: new folder filled and checked," << newDir;
    emit pro(100);
}

void UpdateWork::fail(const QString &why)
{
    if (m_ended)
        return;
    m_ended = true;
    m_stop->store(true);
    qCDebug(lcUpdate).noquote() << why;
    const QList<FileRequest *> running = m_running;
    for (FileRequest *request : running)
        request->abort();
    // Partial downloads stay for the next attempt, those the server tagged: without a tag they
    // cannot be continued. A folder left without any goes.
    if (!m_partialFolder.isEmpty()) {
        const QFileInfoList partials = QDir(m_partialFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &partial : partials) {
            const QString path = partial.filePath();
            const bool tag = path.endsWith(tagSuffix());
            const QString other = tag ? path.chopped(tagSuffix().size()) : path + tagSuffix();
            // Best effort: an untagged file left is written over from its start next time.
            if (!QFileInfo(other).isFile())
                QFile::remove(path);
        }
        if (QDir().rmdir(m_partialFolder))
            QDir().rmdir(partialRoot());
    }
    // What the attempt wrote into the new folder is of no use to anyone: it goes, once the copies
    // and checks on the pool have stopped (at their next megabyte), so that none writes into a
    // folder being removed. A retry makes the folder again.
    m_pool->clear();
    m_pool->waitForDone();
    if (!newDir.isEmpty() && !Platform::removeTree(newDir))
        qCWarning(lcUpdate).noquote() << "the failed attempt's folder could not be removed:" << newDir;
    // The progress values come in their order whatever failed first.
    if (!m_compared) {
        m_compared = true;
        emit pro(30);
        emit pro(40);
    }
    emit error(-2);
}

QString UpdateWork::stagingFolder() const
{
    return newDir + QLatin1Char('/') + Manifest::stagingFolderName();
}

QString UpdateWork::stagingPath(int index) const
{
    return stagingFolder() + QLatin1Char('/') + QString::number(index);
}

QString UpdateWork::partialRoot() const
{
    return newDir.isEmpty() ? QString() : QFileInfo(newDir).absolutePath() + QLatin1Char('/') + Manifest::partialFolderName();
}

QString UpdateWork::tagSuffix()
{
    return QStringLiteral(".tag");
}

void UpdateWork::preparePartials()
{
    m_partialFolder.clear();
    const QString root = partialRoot();
    if (root.isEmpty() || !isPlainVersion(updateVersion))
        return;
    const QFileInfo rootInfo(root);
    if (Platform::isLink(root) || rootInfo.isSymLink() || (rootInfo.exists() && !rootInfo.isDir())) {
        qCWarning(lcUpdate).noquote() << "no partial downloads kept: not a folder of ours," << root;
        return;
    }
    // Partial downloads of another version are of no use to this one.
    const QFileInfoList kept = QDir(root).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : kept) {
        if (entry.fileName() != updateVersion && !Platform::removeTree(entry.filePath()))
            qCWarning(lcUpdate).noquote() << "partial downloads of another version not removed:" << entry.filePath();
    }
    const QString folder = root + QLatin1Char('/') + updateVersion;
    if (!QDir().mkpath(folder) || Platform::isLink(folder) || QFileInfo(folder).isSymLink()) {
        qCWarning(lcUpdate).noquote() << "no partial downloads kept: cannot make" << folder;
        return;
    }
    m_partialFolder = folder;
}

QString UpdateWork::partialPath(int index) const
{
    if (m_partialFolder.isEmpty())
        return QString();
    // One name per file and content: bytes of another content of the file, or of another file,
    // are never continued.
    const UpdateFile &file = m_work.at(index);
    const QByteArray identity = (file.path + QLatin1Char('\n') + file.name + QLatin1Char('\n') + file.hashCode + QLatin1Char('\n') + file.sha256).toUtf8();
    return m_partialFolder + QLatin1Char('/') + QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex());
}

bool UpdateWork::takePartial(int index, qint64 resumedAt)
{
    const QString partial = partialPath(index);
    if (partial.isEmpty())
        return true;
    const QString staged = stagingPath(index);
    if (resumedAt > 0)
        qCInfo(lcUpdate).noquote() << "download continued at byte" << resumedAt << "of" << m_work.at(index).path + m_work.at(index).name;
    // Complete, the file goes where it is checked; its tag is of no more use.
    LastingStep::report(QStringLiteral("downloaded"), staged);
    if (!clearTarget(staged) || !QFile::rename(partial, staged)) {
        fail(QStringLiteral("cannot move %1 to %2").arg(partial, staged));
        return false;
    }
    // A tag left without its file is never used (nothing to continue) and goes with the folder
    // once the version's files are in place.
    QFile::remove(partial + tagSuffix());
    return true;
}

bool UpdateWork::place(int index)
{
    const QString staged = stagingPath(index);
    const QString target = Manifest::targetPath(newDir, m_work.at(index));
    // The target was cleared before anything was written, and only this entry places it.
    LastingStep::report(QStringLiteral("place"), target);
    if (!clearTarget(target) || !QFile::rename(staged, target)) {
        fail(QStringLiteral("cannot put %1 in its place").arg(target));
        return false;
    }
    return true;
}

bool UpdateWork::matches(const QString &sha1, const QString &sha256, const UpdateFile &file) const
{
    return sha1 == file.hashCode && (!m_signed || sha256 == file.sha256);
}

bool UpdateWork::clearTarget(const QString &target)
{
    const QFileInfo info(target);
    if (!info.exists() && !info.isSymLink())
        return true;
    // What a failed attempt left (a half-written file, a read-only one, a folder of that name).
    // The removals' own results are not the question: whether anything still lies there is.
    if (info.isDir() && !info.isSymLink())
        Platform::removeTree(target);
    else {
        Platform::makeRemovable(target);
        QFile::remove(target);
    }
    const QFileInfo after(target);
    return !after.exists() && !after.isSymLink();
}

