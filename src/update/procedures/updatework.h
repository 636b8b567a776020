#pragma once

#include "filedigest.h"
#include "manifest.h"
#include "partialdownloads.h"
#include "stagingarea.h"
#include "webclient.h"
#include "webfailure.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

#include <memory>

class FileJobs;
class QTemporaryDir;
class ReleaseFetch;
class RequestQueue;
struct FileDownload;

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
    // What an attempt works with, built on the window's thread before the worker moves to its
    // own: the worker reads nothing the window may change.
    struct Setup
    {
        QString updateVersion;
        QString currentDir;
        QString newDir;
        QString webServer;
        int timeoutMs = 60000;
        int connections = 4;
        QString proxy;      // "service.ini" [proxy] url: empty for the system's
        QString productKey; // the product folder's name, for the User-Agent
        // Asks for the proxy's sign-in (the window's prompt); none in an unattended run.
        WebClient::SignInAsker signIn;
        WebClock *clock = nullptr; // the system's when none; tests give their own
        int tries = RetryPolicy::tries; // of each request ("network/tries")
    };
    // The largest file taken where the manifest names no size (older publishers): a server or
    // anyone on the way cannot fill the disk past it.
    static constexpr qint64 maxUnsizedFile = qint64(2) * 1024 * 1024 * 1024;
    // The setup for the version and folders, with the web server and the "update" settings of
    // "service.ini" beside the program: how long a request may receive nothing ("timeout", in
    // seconds; otherwise a minute) and how many file requests run at once ("connections", 1 to
    // 16, otherwise 4; 1 is one request after the other in the manifest's order, over HTTP/1.1,
    // and over an HTTP/2 connection the requests share it, up to 32 at a time).
    static Setup setupFor(const QString &updateVersion, const QString &currentDir, const QString &newDir);

    explicit UpdateWork(const Setup &setup, QObject *parent = nullptr);
    ~UpdateWork() override;

    static QString hashFile(const QString &path);

    // A plain version as the installer's own "5.1.3.0": numbers separated by single dots, at
    // most 64 characters. The version argument forms a folder name, so nothing else is taken.
    static bool isPlainVersion(const QString &version);

signals:
    // The attempt failed: -1 manifest (or its signature), -2 file. Nothing follows.
    void error(int err);
    // Why, in the window's words, when it was the network or the disk: just before error().
    void reason(const QString &chinese, const QString &english);
    // The file phase's bytes done (copies, patches, downloads) of the bytes to do.
    void bytes(qint64 done, qint64 total);
    // 10, 20, 30, 40, 70, 100 in this order; 100 means success.
    void pro(int pro);
    // The release notes of one note element.
    void content(QString note);

public slots:
    void start();
    // Ends the attempt: the running requests fail at once and nothing more is started.
    void cancel();

private:
    void acceptManifest(const QByteArray &bytes, bool http2);
    void checkFile();
    // A local file was copied and hashed (digest: of the bytes copied).
    void localChecked(int index, const FileDigest::Result &digest);
    void compared();
    // Queues the entry's file whole (patch -1) or a patch of it.
    void queue(int index, int patch, bool first = false);
    void requestEnded(const FileDownload &download, bool ok, const WebFailure &failure, qint64 resumedAt);
    // Whether what the attempt writes fits on the product folder's volume; false (after
    // failing the attempt) when it does not.
    bool spaceSuffices();
    void countBytes(int index, qint64 received, bool finished);
    void failOfNetwork(int err, const WebFailure &failure);
    // A downloaded or patched file was checked (applied: the patch, when there was one, went).
    void placedChecked(int index, int patch, bool applied, const QString &why, const FileDigest::Result &digest);
    void placed(int index);
    void finishFiles();
    // Ends the attempt with error(-2), after the progress values that come before it.
    void fail(const QString &why);
    // True when the digest is that of the content the manifest names (and, for a signed release,
    // the SHA-256 it names too).
    bool matches(const FileDigest::Result &digest, const UpdateFile &file) const;

    const Setup m_setup;
    WebClient *m_client = nullptr;
    ReleaseFetch *m_release = nullptr;
    RequestQueue *m_requests = nullptr;
    std::unique_ptr<FileJobs> m_jobs;
    StagingArea m_staging;
    PartialDownloads m_partials;
    std::unique_ptr<QTemporaryDir> m_patchDir;
    // The release is checked against the built-in keys: signature, version and SHA-256 of every file.
    bool m_signed = false;
    bool m_cancelled = false;
    // Failed, cancelled or done: nothing more is started or reported.
    bool m_ended = false;
    Manifest m_manifest;
    QList<UpdateFile> m_work;
    int m_localPending = 0;
    int m_placed = 0;
    bool m_compared = false;
    qint64 m_bytesTotal = 0;
    qint64 m_bytesDone = 0;
    QHash<int, qint64> m_receiving; // bytes of the running downloads, by entry
    QElapsedTimer m_bytesLogged;
    qint64 m_bytesAtLog = 0;
};
