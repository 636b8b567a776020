#pragma once

#include "manifest.h"

#include <QObject>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

class FileRequest;
class QNetworkAccessManager;
class QTemporaryDir;
class QTimer;

// One update attempt, run in a worker thread of its own: fetches the manifest, finds the files
// that stand unchanged in the current installation, and fills the new installation folder by
// copying those and downloading the rest (or a patch of the installed file, where the release
// has one). Reports through its three signals only.
//
// The local files are hashed and copied on a pool of threads while the downloads run, several at
// a time ("update/connections"); what the window sees does not change with that: the progress
// values in their order, the notes before any file work, one code for a failure.
class UpdateWork : public QObject
{
    Q_OBJECT
public:
    // Process-wide inputs, written by the window before the first attempt starts and never again.
    static QString updateVersion;
    static QString currentDir;
    static QString newDir;

    explicit UpdateWork(QObject *parent = nullptr);
    ~UpdateWork() override;

    static QString hashFile(const QString &path);

    // A plain version as the installer's own "5.1.3.0": numbers separated by single dots, at
    // most 64 characters. The version argument forms a folder name, so nothing else is taken.
    static bool isPlainVersion(const QString &version);
    // How long a request may receive nothing: "update/timeout" of "service.ini" in seconds,
    // otherwise a minute.
    static int timeoutMs();
    // How many file requests run at once: "update/connections" of "service.ini", 1 to 16,
    // otherwise 4. 1 is one request after the other in the manifest's order, over HTTP/1.1.
    // Over an HTTP/2 connection the requests share it, up to 32 at a time.
    static int connections();

signals:
    // The attempt failed: -1 manifest (or its signature), -2 file. Nothing follows.
    void error(int err);
    // 10, 20, 30, 40, 70, 100 in this order; 100 means success.
    void pro(int pro);
    // The release notes of one note element.
    void content(QString note);

public slots:
    void start();
    // Ends the attempt: the running requests fail at once and nothing more is started.
    void cancel();

private:
    // One request waiting for its turn: the file whole, or a patch of it.
    struct Download
    {
        int index = 0;
        int patch = -1; // index into the file's patches, -1 for the whole file
    };

    // A request for release metadata (the manifest, its signature), bounded in time and size;
    // done runs when it has ended, one way or the other.
    void requestMetadata(const QString &address, qint64 maxSize, void (UpdateWork::*done)());
    // The ended metadata request's body; false after error(-1) when it failed.
    bool takeMetadata(QByteArray *body);
    void readManifest();
    void readSignature();
    void acceptManifest();
    void checkFile();
    // A local file was copied and hashed (digest: of the bytes copied).
    void localChecked(int index, bool ok, bool writeFailed, const QString &sha1, const QString &sha256);
    void compared();
    void queue(const Download &download, bool first = false);
    void startRequests();
    void requestEnded(FileRequest *request, const Download &download, bool ok, const QString &why);
    // A downloaded or patched file was checked (applied: the patch, when there was one, went).
    void placedChecked(const Download &download, bool applied, const QString &why, bool ok, const QString &sha1,
                       const QString &sha256);
    void fileDone();
    void finishFiles();
    // Ends the attempt with error(-2), after the progress values that come before it.
    void fail(const QString &why);
    // True when the digest is that of the content the manifest names (and, for a signed release,
    // the SHA-256 it names too).
    bool matches(const QString &sha1, const QString &sha256, const UpdateFile &file) const;
    // Removes what an earlier attempt left at target: it is replaced, never trusted.
    bool clearTarget(const QString &target);
    // Where a file is written and checked before it takes its place, and the move into it.
    QString stagingFolder() const;
    QString stagingPath(int index) const;
    bool place(int index);
    // Whole files are downloaded into a folder of the version beside the installations, where
    // what an interrupted attempt received waits for the next one to continue it.
    QString partialRoot() const;
    static QString tagSuffix();
    void preparePartials();
    // Empty when no partial downloads are kept (the folder could not be made).
    QString partialPath(int index) const;
    // Moves a finished download to where it is checked. False after error(-2).
    bool takePartial(int index, qint64 resumedAt);
    // Runs job on the pool unless the attempt has ended.
    void onPool(std::function<void()> job);

    QNetworkAccessManager *m_http = nullptr;
    QTimer *m_silence = nullptr;
    class QNetworkReply *m_metadataReply = nullptr;
    QString m_metadataFailure;
    QByteArray m_manifestBytes;
    // The release is checked against the built-in keys: signature, version and SHA-256 of every file.
    bool m_signed = false;
    bool m_cancelled = false;
    // Failed, cancelled or done: nothing more is started or reported.
    bool m_ended = false;
    int m_timeout = 0;
    int m_connections = 1;
    bool m_http2 = false;
    Manifest m_manifest;
    QList<UpdateFile> m_work;
    QList<Download> m_queue;
    QList<FileRequest *> m_running;
    int m_localPending = 0;
    int m_placed = 0;
    bool m_compared = false;
    std::unique_ptr<QTemporaryDir> m_patchDir;
    QString m_partialFolder;
    // Set when the attempt ends: pool jobs not yet begun do nothing.
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::unique_ptr<QThreadPool> m_pool;
};
