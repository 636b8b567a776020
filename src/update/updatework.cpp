#include "updatework.h"

#include "basewidget.h"
#include "filerequest.h"
#include "logging.h"
#include "platform.h"
#include "serveraddress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

QString UpdateWork::updateVersion;
QString UpdateWork::currentDir;
QString UpdateWork::newDir;

UpdateWork::UpdateWork(QObject *parent)
    : QObject(parent)
{
}

UpdateWork::~UpdateWork()
{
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
    const QSettings service(BaseWidget::programDir() + QStringLiteral("/service.ini"), QSettings::IniFormat);
    bool ok = false;
    const int seconds = service.value(QStringLiteral("update/timeout")).toInt(&ok);
    return ok && seconds > 0 && seconds <= 3600 ? seconds * 1000 : FileRequest::defaultTimeoutMs;
}

void UpdateWork::start()
{
    const QString address = Manifest::manifestAddress(ServerAddress::web(), updateVersion);
    qCDebug(lcUpdate) << address;
    // Created here, in the worker thread, so that its replies are handled there.
    m_http = new QNetworkAccessManager();
    const int timeout = timeoutMs();
    m_request = new FileRequest(*m_http, timeout, this);
    m_manifestReply = m_http->get(QNetworkRequest(QUrl(address, QUrl::TolerantMode)));
    // A silent server, and a manifest larger than any version has, end the request.
    m_manifestSilence = new QTimer(this);
    m_manifestSilence->setSingleShot(true);
    m_manifestSilence->setInterval(timeout);
    connect(m_manifestSilence, &QTimer::timeout, this, [this] {
        m_manifestFailure = QStringLiteral("no answer for %1 s").arg(m_manifestSilence->interval() / 1000.0);
        m_manifestReply->abort();
    });
    connect(m_manifestReply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        m_manifestSilence->start();
        if (received > Manifest::maxSize || total > Manifest::maxSize) {
            m_manifestFailure = QStringLiteral("manifest larger than %1 bytes").arg(Manifest::maxSize);
            m_manifestReply->abort();
        }
    });
    connect(m_manifestReply, &QNetworkReply::finished, this, &UpdateWork::readManifest, Qt::DirectConnection);
    m_manifestSilence->start();
}

void UpdateWork::cancel()
{
    m_cancelled = true;
    if (m_manifestReply && !m_manifestReply->isFinished()) {
        m_manifestFailure = QStringLiteral("cancelled");
        m_manifestReply->abort();
    }
    if (m_request)
        m_request->abort();
}

void UpdateWork::readManifest()
{
    m_manifestSilence->stop();
    if (m_cancelled)
        return;
    if (!m_manifestFailure.isEmpty() || m_manifestReply->error() != QNetworkReply::NoError) {
        qCDebug(lcUpdate) << (m_manifestFailure.isEmpty() ? m_manifestReply->errorString() : m_manifestFailure);
        emit error(-1);
        return;
    }
    emit pro(10);
    if (!m_manifest.parse(m_manifestReply->readAll())) {
        emit error(-1);
        return;
    }
    qCDebug(lcUpdate) << "version" << m_manifest.version;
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
    qCDebug(lcUpdate) << m_manifest.files.size() << "files";
    for (UpdateFile file : qAsConst(m_manifest.files)) {
        const QString check = Manifest::checkPath(currentDir, file);
        // An entry that leaves its folder is not even looked at; placing it fails the attempt.
        if (Manifest::staysInside(currentDir, newDir, file) && QFileInfo(check).isFile()
            && hashFile(check) == file.hashCode)
            file.localFile = check;
        m_work.append(file);
    }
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
        if (!Manifest::staysInside(currentDir, newDir, file)) {
            qCDebug(lcUpdate) << "refused entry (outside its folder):" << file.path << file.name;
            emit error(-2);
            return;
        }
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
    if (m_cancelled)
        return;
    emit pro(100);
}

bool UpdateWork::clearTarget(const QString &target)
{
    const QFileInfo info(target);
    if (!info.exists() && !info.isSymLink())
        return true;
    // What a failed attempt left (a half-written file, a read-only one, a folder of that name).
    if (info.isDir() && !info.isSymLink())
        QDir(target).removeRecursively();
    else {
        Platform::makeRemovable(target);
        QFile::remove(target);
    }
    const QFileInfo after(target);
    return !after.exists() && !after.isSymLink();
}

bool UpdateWork::placeFile(const UpdateFile &file)
{
    const QString target = Manifest::targetPath(newDir, file);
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
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(file.localFile, target)) {
            qCDebug(lcUpdate) << "copy failed:" << file.localFile << target;
            emit error(-2);
            return false;
        }
    }
    // Copied or downloaded, the file in the new folder is what the manifest names, or nothing is
    // switched over.
    if (hashFile(target) != file.hashCode) {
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
    if (!m_cancelled)
        emit error(-2);
    return false;
}
