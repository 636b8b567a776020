#pragma once

#include "manifest.h"

#include <QObject>

class FileRequest;
class QNetworkAccessManager;
class QTimer;

// One update attempt, run in a worker thread of its own: fetches the manifest, finds the files
// that stand unchanged in the current installation, and fills the new installation folder by
// copying those and downloading the rest. Reports through its three signals only.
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

signals:
    // The attempt failed: -1 manifest (or its signature), -2 file. Nothing follows.
    void error(int err);
    // 10, 20, 30, 40, 70, 100 in this order; 100 means success.
    void pro(int pro);
    // The release notes of one note element.
    void content(QString note);

public slots:
    void start();
    // Ends the attempt: the running request fails at once and nothing more is started.
    void cancel();

private:
    // A request for release metadata (the manifest, its signature), bounded in time and size;
    // done runs when it has ended, one way or the other.
    void requestMetadata(const QString &address, qint64 maxSize, void (UpdateWork::*done)());
    // The ended metadata request's body; false after error(-1) when it failed.
    bool takeMetadata(QByteArray *body);
    void readManifest();
    void readSignature();
    void acceptManifest();
    void checkFile();
    void downFile();
    // Downloads address into target, writing the body as it arrives. False after error(-2).
    bool fetchFile(const QString &address, const QString &target);
    // Places one file of the version in the new folder, from the installation or the server, and
    // checks its content. False after error(-2).
    bool placeFile(const UpdateFile &file);
    // True when the file at path has the content the manifest names (and, for a signed release,
    // the SHA-256 it names too).
    bool matches(const QString &path, const UpdateFile &file) const;
    // Removes what an earlier attempt left at target: it is replaced, never trusted.
    bool clearTarget(const QString &target);

    QNetworkAccessManager *m_http = nullptr;
    FileRequest *m_request = nullptr;
    QTimer *m_silence = nullptr;
    class QNetworkReply *m_metadataReply = nullptr;
    QString m_metadataFailure;
    QByteArray m_manifestBytes;
    // The release is checked against the built-in keys: signature, version and SHA-256 of every file.
    bool m_signed = false;
    bool m_cancelled = false;
    Manifest m_manifest;
    QList<UpdateFile> m_work;
    QList<UpdateFile> m_pluginWork;
    QStringList m_regs;
    QStringList m_bats;
};
