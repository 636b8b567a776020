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
    // The attempt failed: -1 manifest, -2 file. Nothing follows.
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
    void readManifest();
    void checkFile();
    void downFile();
    // Downloads address into target, writing the body as it arrives. False after error(-2).
    bool fetchFile(const QString &address, const QString &target);
    // Places one file of the version in the new folder, from the installation or the server, and
    // checks its content. False after error(-2).
    bool placeFile(const UpdateFile &file);
    // Removes what an earlier attempt left at target: it is replaced, never trusted.
    bool clearTarget(const QString &target);

    QNetworkAccessManager *m_http = nullptr;
    FileRequest *m_request = nullptr;
    QTimer *m_manifestSilence = nullptr;
    class QNetworkReply *m_manifestReply = nullptr;
    QString m_manifestFailure;
    bool m_cancelled = false;
    Manifest m_manifest;
    QList<UpdateFile> m_work;
    QList<UpdateFile> m_pluginWork;
    QStringList m_regs;
    QStringList m_bats;
};
