#include "switchover.h"

#include "clienticon.h"
#include "files.h"
#include "lastingstep.h"
#include "logging.h"
#include "productfolder.h"
#include "registryedit.h"
#include "shortcuts.h"
#include "unfinishedfolder.h"
#include "uninstallentry.h"
#include "versionedfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

Switchover::Switchover(const Setup &setup, QObject *parent)
    : QObject(parent)
    , m_setup(setup)
{
}

QString Switchover::brandCode(const QString &third)
{
    return QString(third).remove(QStringLiteral("Render"));
}

int Switchover::run()
{
    const Branding &branding = m_setup.branding;
    const QString client = Files::inFolder(m_setup.newDir, branding.exe);
    if (branding.third == QLatin1String("KDRender")) {
        // The package carries the standard client; it runs under the partner's name. The folder
        // is this update's own: a client renamed there by an earlier attempt gives way to the
        // standard client just placed and checked, and with none placed the rename is done.
        const QString standard = Files::inFolder(m_setup.newDir, QStringLiteral("TesmarQLV.exe"));
        if (QFileInfo::exists(standard)) {
            if (QFileInfo::exists(client) && !QFile::remove(client))
                return fail(RenameFailed, QStringLiteral("an earlier attempt's client stays in the way"));
            LastingStep::report(QStringLiteral("rename"), client);
            if (!QFile::rename(standard, client))
                return fail(RenameFailed, QStringLiteral("rename of the standard client"));
            qCInfo(lcUpdate) << "step done: standard client renamed";
        } else if (!QFileInfo::exists(client)) {
            return fail(RenameFailed, QStringLiteral("no standard client to rename"));
        }
    }
    if (!branding.third.isEmpty()) {
        const QString icon = Files::inFolder(m_setup.newDir, QStringLiteral("TS.ico"));
        // The copy never overwrites: an attempt before this one left the same icon there. A
        // missing icon fails the replacement below.
        LastingStep::report(QStringLiteral("copy"), icon);
        if (!QFile::copy(QStringLiteral(":/TS-%1.ico").arg(brandCode(branding.third)), icon))
            qCDebug(lcUpdate) << "icon not copied, the one in place is used:" << icon;
        // Copied out of the resources it is read-only, and a later attempt could not replace it.
        QFile::setPermissions(icon, QFile::permissions(icon) | QFile::WriteOwner);
        if (!ClientIcon::change(icon, client))
            return fail(IconFailed, QStringLiteral("icon of ") + client);
        qCInfo(lcUpdate) << "step done: client icon replaced";
    }
    // Every file of the new folder on the disk, and its marker gone, before the registry points
    // at it: after a power cut the registry names a complete installation or the old one.
    if (!UnfinishedFolder::finish(m_setup.newDir))
        return fail(FilesUnwritten, QStringLiteral("the new folder's files are not all on the disk"));
    qCInfo(lcUpdate) << "step done: new folder on the disk";
    // What the registry names before it is pointed at the new folder: from now on the previous
    // installation.
    const QStringList registeredBefore = {
        m_setup.uninstallReg->value(branding.productKey() + QStringLiteral("/installDir")).toString(),
        m_setup.productReg->value(QStringLiteral("InstallDir")).toString()};
    if (!reRegister())
        return fail(RegistryFailed, QStringLiteral("registry"));
    qCInfo(lcUpdate) << "step done: registration moved to" << m_setup.newDir;
    replaceShortcuts();
    qCInfo(lcUpdate) << "step done: shortcuts";
    removeOlderInstallations(registeredBefore);
    emit finished(true, QString());
    return Done;
}

bool Switchover::reRegister()
{
    const Branding &branding = m_setup.branding;
    const QString client = Files::inFolder(m_setup.newDir, branding.exe);
    RegistryEdit run(m_setup.runReg);
    RegistryEdit uninstall(m_setup.uninstallReg);
    RegistryEdit product(m_setup.productReg);
    // Only an autostart the user kept is moved along; none is made, and a value of that name
    // that starts another program is that program's (the name comes from a per-user record).
    if (!branding.exe.isEmpty() && m_setup.runReg->contains(branding.exe)) {
        if (UninstallEntry::startsInside(m_setup.runReg->value(branding.exe).toString(), m_setup.newDir, branding.productKey()))
            run.setValue(branding.exe, UninstallEntry::autostartCommand(client));
        else
            qCWarning(lcUpdate).noquote() << "the autostart value" << branding.exe << "starts no program of this installation: left alone";
    }
    const QString entry = branding.productKey() + QLatin1Char('/');
    // Installations made before the data folder existed learn where it is. The date and the
    // other values of the entry stay those of the installation, and a quiet uninstall string an
    // older installer did not write is not made up.
    QVariantMap values = UninstallEntry::folderValues(m_setup.newDir, client, m_setup.version);
    if (!m_setup.uninstallReg->contains(entry + QStringLiteral("QuietUninstallString")))
        values.remove(QStringLiteral("QuietUninstallString"));
    for (auto value = values.cbegin(); value != values.cend(); ++value)
        uninstall.setValue(entry + value.key(), value.value());
    product.setValue(QStringLiteral("InstallDir"), m_setup.newDir);
    // Written through and checked before the window offers "Finish".
    return RegistryEdit::commitAll({&run, &uninstall, &product}) < 0;
}

void Switchover::replaceShortcuts()
{
    const QString &name = m_setup.branding.name;
    if (name.isEmpty())
        return;
    // Only a programs-menu folder the user kept is made anew.
    const bool menu = QFileInfo::exists(Shortcuts::menuFolder(name));
    QStringList problems;
    Shortcuts::replace(name, Files::inFolder(m_setup.newDir, m_setup.branding.exe), Files::inFolder(m_setup.newDir, QStringLiteral("uninstall.exe")),
                       m_setup.chinese, menu, &problems);
    for (const QString &problem : qAsConst(problems))
        qCDebug(lcUpdate).noquote() << "best effort:" << problem;
}

void Switchover::removeOlderInstallations(const QStringList &registeredBefore)
{
    // Only once the registry points at the new folder. The folder the updater runs from stays
    // too, whatever the registry said: its program is running.
    const QString productFolder = QFileInfo(QDir::cleanPath(QDir::fromNativeSeparators(m_setup.newDir))).absolutePath();
    const VersionedFolders::Outcome outcome = VersionedFolders::removeAllBut(
        productFolder, QStringList{m_setup.newDir, m_setup.previousDir, m_setup.programDir} + registeredBefore,
        VersionedFolders::InUse::Leave);
    // In use is no failure: the next installation or update removes what stayed.
    for (const QString &left : outcome.left)
        qCInfo(lcUpdate).noquote() << "best effort: older installation left for the next run:" << left;
    qCInfo(lcUpdate).noquote() << "step done: older installations removed," << outcome.removed.size() << "of them";
}

int Switchover::fail(Code code, const QString &why)
{
    qCWarning(lcUpdate).noquote() << "step failed, switch-over stopped:" << code << why;
    emit finished(false, why);
    return code;
}
