#pragma once

#include "branding.h"

#include <QObject>
#include <QString>

class QSettings;

// The switch-over to a new installation folder that the update has filled: partner branding of
// the new client, then the registry entries (autostart, uninstall entry, "InstallDir") and the
// shortcuts re-pointed at it, and the folder opened to all users; last, the installations older
// than the one updated from are removed. Branding and registry stop it with the updater's codes;
// the shortcuts, the permissions and the removal are best effort. A registry that refuses the new
// values gets the old ones back, so the current installation stays the one registered.
class Switchover : public QObject
{
    Q_OBJECT
public:
    // The updater's codes for the steps that stop the switch-over.
    enum Code { Done = 0, FilesUnwritten = -2, RenameFailed = -3, IconFailed = -4, RegistryFailed = -5 };

    struct Setup
    {
        Branding branding; // name as the window shows it
        QString newDir;    // the filled folder
        QString version;   // the version it holds
        QSettings *runReg = nullptr;
        QSettings *uninstallReg = nullptr;
        QSettings *productReg = nullptr;
        bool chinese = true; // the language of the shortcut names
        // Kept with the new folder when the older installations go: the installation updated
        // from (the previous one from now on) and the folder the updater runs from.
        QString previousDir;
        QString programDir;
    };

    explicit Switchover(const Setup &setup, QObject *parent = nullptr);

    // Runs the switch-over; Done, or the code of the step that stopped it. Emits finished.
    int run();

    // The brand code of a partner code: "Render" taken out ("KDRender" gives "KD").
    static QString brandCode(const QString &third);

signals:
    void finished(bool ok, const QString &error);

private:
    int fail(Code code, const QString &why);
    bool reRegister();
    void replaceShortcuts();
    void removeOlderInstallations(const QStringList &registeredBefore);

    Setup m_setup;
};
