#pragma once

#include "branding.h"
#include "steplog.h"

#include <QObject>
#include <QString>
#include <QStringList>

class QSettings;

// The removal of the client: stops it, removes its shortcuts and its installation folders (the
// registered one and every other versioned folder beside it), takes its registration out of the
// registry (uninstall entry, autostart value, product settings) and removes its 3ds Max start-up
// scripts. Whether the registry will take the removal is checked
// before anything is touched: when it will not, the client stays installed, whole. The
// registration goes after the files and as a whole (what was removed of it is put back when the
// registry refuses part), so a removal that ends early leaves its entry to be started again.
// Shortcuts, files and scripts are best effort: files in use go with the product folder through
// the clean-up script once the uninstaller has ended. A registered folder that is not the
// installer's layout, or lies where other users could have moved it, stops the removal before
// anything is touched: nothing is unregistered for files that were not removed.
class Removal : public QObject
{
    Q_OBJECT
public:
    struct Setup
    {
        Branding branding;  // name as the window shows it
        QString installDir; // the registered installation folder
        QSettings *runReg = nullptr;
        QSettings *uninstallReg = nullptr;
        QSettings *companyReg = nullptr;
        bool chinese = true; // the language of the messages
    };

    explicit Removal(const Setup &setup, QObject *parent = nullptr);

    // Runs the removal; true when the registration is gone. Emits progress on the way and
    // finished at the end.
    bool run();

    // The folder for the clean-up script: the product folder of an installation laid out by the
    // installer, empty for anything else (then no folder is deleted at all).
    QString productFolder() const;
    // For the user, in the language of the process, after a failure; empty after success.
    QString message() const;
    // What the best-effort steps could not do.
    QStringList notes() const;

    // Whether an autostart command starts a program of ours: one in a folder named productKey,
    // or beside installDir's versions. A command of another program's is never removed under
    // the client's name.
    static bool startsInside(const QString &command, const QString &installDir, const QString &productKey);

signals:
    void progress(int value);
    void finished(bool ok, const QString &error);

private:
    void stopClient();
    bool registryWritable();
    QString partName(int part) const;
    bool unregister();
    void removeShortcuts();
    // Whether the registered folder is the installer's layout, in a place nobody else can change;
    // m_refusedFolder says why not.
    bool removableFolder();
    void removeFiles();
    void removeMaxScripts();

    Setup m_setup;
    QString m_productFolder;
    QString m_failedPart;
    QString m_refusedFolder;
    bool m_filesRemoved = false;
    StepLog m_steps;
};
