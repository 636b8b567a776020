#pragma once

#include "branding.h"
#include "steplog.h"
#include "extraction.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

class Bundle;
class WebClient;
class WebRequest;
class QSettings;

// The installation of the client once its package has been unpacked into the versioned folder:
// runtime libraries, data folder, partner branding, registration (autostart, uninstall entry,
// product settings), shortcuts, the installations older than the one it replaces removed, the
// folder opened to all users, the general edition's plug-ins, the report. Steps that must not be followed by the rest stop it (nothing is registered for a
// client that is not there); best-effort steps are noted and passed. A stopped installation takes
// back its registry changes and removes the folders it created, so what was there before (an
// earlier installation included) stays as it was.
class Installation : public QObject
{
    Q_OBJECT
public:
    enum class Failure {
        None,
        Package,  // the package could not be unpacked (see extractionFault)
        Files,    // a file of the installation could not be written (a runtime library)
        Rename,   // "KDRender": the standard client could not take the partner's name
        Icon,     // a partner build: the client's icon could not be replaced
        Registry, // the registry did not take the registration
    };

    struct Setup
    {
        QString appDir;     // the installer's folder
        // The files a single-file installer carries: they stand for those beside it in appDir,
        // which is then not read. Null for an installer started beside its files.
        std::shared_ptr<const Bundle> bundle;
        QString installDir; // the versioned folder the package was unpacked into
        QString version;    // the version the package holds
        // The first folder on the way to installDir that did not exist before the installation
        // started (installDir itself when only it was new); empty when none was made by it. A
        // stopped installation removes this folder and what is below it, nothing else.
        QString createdFolder;
        Branding branding; // name as the window shows it
        bool chinese = true;
        bool startMenu = true;
        bool autoRun = true;
        QSettings *runReg = nullptr;
        QSettings *uninstallReg = nullptr;
        QSettings *productReg = nullptr;
        // The operations server, which receives the installation report.
        QString opsServer;
        // "service.ini" [proxy] url, for the report (see WebClient::Setup::proxy).
        QString proxy;
        // Reads the authorities the report's server is checked against; run on a thread of its
        // own while the files are flushed (the one waits for the processor, the other for the
        // disk), and waited for before the report. None: the authorities are already set.
        std::function<void()> readAuthorities;
        // A single-file installer's package checked against what the installer was made with,
        // the check running beside the extraction and the files' flush: asked, and waited for,
        // before the folder counts as complete. None for an installer started beside its files.
        std::function<bool()> packageIntact;
    };

    explicit Installation(const Setup &setup, QObject *parent = nullptr);

    // Runs the procedure on what the extraction left. True when the client is installed and
    // registered; then the report has been sent. Emits progress on the way and finished at the end.
    bool run(const Extraction::Result &extraction);

    Failure failure() const;
    Extraction::Fault extractionFault() const;
    // For the user, in the setup's language: what failed and that nothing was installed. Empty
    // after success. Rename and icon failures keep their short texts.
    QString message() const;
    // What the best-effort steps could not do, for the debug channel and the log.
    QStringList notes() const;
    // The report's request after a successful run, while it exists (null before and after).
    WebRequest *report() const;

    // The versioned folder's first part that does not exist yet: what an installation into
    // folder creates (see Setup::createdFolder); empty when folder exists.
    static QString firstMissingFolder(const QString &folder);
    // The product settings record stored as "info".
    static QString infoRecord(const Branding &branding);

signals:
    void progress(int value);
    void finished(bool ok, const QString &error);

private:
    QString clientPath() const;
    bool fail(Failure failure, const QString &detail);
    bool copyRuntimeLibraries();
    // A file that came with the installer (beside it, or inside a single-file installer).
    bool carries(const QString &name) const;
    bool copyCarried(const QString &name, const QString &target) const;
    void prepareDataFolder();
    bool registerClient();
    void replaceShortcuts();
    // Keeps the new installation and the one it replaced (previous: the folders the registry
    // named before), removes every older one; one in use stays for the next run.
    void removeOlderInstallations(const QStringList &previous);
    void removeGeneralEditionFiles();
    void removeCreatedFolders();
    // Before a file of the installation is written after the extraction: the flush its writer
    // gave it no longer holds.
    void rewriting(const QString &path);

    Setup m_setup;
    Failure m_failure = Failure::None;
    Extraction::Fault m_extractionFault = Extraction::Fault::None;
    QString m_detail;
    StepLog m_steps;
    QSet<QString> m_onDisk; // the files their writers flushed, as the flush names them
    WebClient &webClient();

    QPointer<WebRequest> m_report;
    WebClient *m_web = nullptr;
};
