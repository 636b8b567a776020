#include "removal.h"

#include "cleanupscript.h"
#include "files.h"
#include "logging.h"
#include "maxinstallations.h"
#include "processes.h"
#include "productfolder.h"
#include "registryedit.h"
#include "shortcuts.h"
#include "uninstallentry.h"
#include "versionedfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

Removal::Removal(const Setup &setup, QObject *parent)
    : QObject(parent)
    , m_setup(setup)
    , m_steps(lcRemoval(), QStringLiteral("the removal"))
{
}

bool Removal::run()
{
    emit progress(10);
    stopClient();
    m_steps.done(QStringLiteral("client stopped"));
    // A registry that will not take the removals is known before anything is touched: the client
    // then stays installed, whole, and can be removed later.
    if (!registryWritable()) {
        qCWarning(lcRemoval).noquote() << "step failed, removal stopped:" << message();
        emit finished(false, message());
        return false;
    }
    // Only the installer's layout is removed, and only where nobody else can have moved it: with
    // nothing of ours to remove, nothing is unregistered either (a record or "TS.ini" naming no
    // installation would otherwise take the entry and leave the files).
    if (!removableFolder()) {
        qCWarning(lcRemoval).noquote() << "step failed, removal stopped:" << message();
        emit finished(false, message());
        return false;
    }
    removeShortcuts();
    m_steps.done(QStringLiteral("shortcuts"));
    emit progress(40);
    // The files go before the uninstall entry: a removal that ends between the two (killed, the
    // power gone) leaves the entry in "Apps & features", where the user starts it again to remove
    // what is left. The other way round, the files would stay with nothing to remove them.
    removeFiles();
    m_steps.done(QStringLiteral("files"));
    emit progress(60);
    if (!unregister()) {
        qCWarning(lcRemoval).noquote() << "step failed, removal stopped:" << message();
        emit finished(false, message());
        return false;
    }
    m_steps.done(QStringLiteral("registration removed (uninstall entry, autostart, product settings)"));
    emit progress(70);
    removeMaxScripts();
    m_steps.done(QStringLiteral("3ds Max start-up scripts"));
    emit progress(100);
    const QStringList notes = m_steps.notes();
    for (const QString &line : notes)
        qCDebug(lcRemoval) << "best effort:" << line;
    emit finished(true, QString());
    return true;
}

void Removal::stopClient()
{
    const QString &exe = m_setup.branding.exe;
    if (exe.isEmpty()) {
        m_steps.note(QStringLiteral("no client name: no process stopped"));
        return;
    }
    if (Processes::existProcess(exe))
        Processes::killProcess(exe);
}

bool Removal::startsInside(const QString &command, const QString &installDir, const QString &productKey)
{
    return UninstallEntry::startsInside(command, installDir, productKey);
}

bool Removal::registryWritable()
{
    const QSettings *keys[] = {m_setup.uninstallReg, m_setup.runReg, m_setup.companyReg};
    for (int part = 0; part < 3; ++part) {
        if (!keys[part]->isWritable() || keys[part]->status() != QSettings::NoError) {
            m_failedPart = partName(part);
            qCDebug(lcRemoval) << "the registry will not take the removal of" << m_failedPart;
            return false;
        }
    }
    return true;
}

QString Removal::partName(int part) const
{
    const bool zh = m_setup.chinese;
    const QString parts[] = {zh ? QStringLiteral("卸载信息") : QStringLiteral("the uninstall entry"),
                             zh ? QStringLiteral("自启动项") : QStringLiteral("the autostart entry"),
                             zh ? QStringLiteral("产品设置") : QStringLiteral("the product settings")};
    return parts[part];
}

bool Removal::unregister()
{
    const QString key = m_setup.branding.productKey();
    const QString &exe = m_setup.branding.exe;
    RegistryEdit uninstall(m_setup.uninstallReg);
    RegistryEdit run(m_setup.runReg);
    RegistryEdit company(m_setup.companyReg);

    // The removals only refuse an empty name, which key never is; whether the registry took them
    // is what the commit below tells.
    uninstall.remove(key);
    // Without the client's name (no "info" record, as for another administrator account) there
    // is no value of ours to name, and an empty name would empty the whole autostart key.
    if (exe.isEmpty())
        qCDebug(lcRemoval) << "no client name: the autostart key is left alone";
    else if (m_setup.runReg->contains(exe) && !startsInside(m_setup.runReg->value(exe).toString(), m_setup.installDir, key))
        // The name comes from a file or record another user may have written: a value that
        // starts another program is that program's.
        qCWarning(lcRemoval).noquote() << "the autostart value" << exe << "starts no program of this installation: left alone";
    else
        run.remove(exe);
    company.remove(key);

    const int refused = RegistryEdit::commitAll({&uninstall, &run, &company});
    if (refused < 0)
        return true;
    m_failedPart = partName(refused);
    m_filesRemoved = true;
    qCDebug(lcRemoval) << "removal stopped: the registry kept" << m_failedPart;
    return false;
}

void Removal::removeShortcuts()
{
    QStringList problems;
    Shortcuts::remove(m_setup.branding.name, &problems);
    for (const QString &problem : qAsConst(problems))
        m_steps.note(problem);
}

bool Removal::removableFolder()
{
    // A damaged or foreign "installDir" (a drive root, a home or system folder) must not be
    // deleted, nor handed to the clean-up script with its parent: only the installer's layout is.
    m_productFolder = CleanupScript::productFolderOf(m_setup.installDir, m_setup.branding.productKey());
    QString why;
    if (m_productFolder.isEmpty()) {
        qCDebug(lcRemoval) << "not the installer's layout, no folder is deleted:" << m_setup.installDir;
        why = m_setup.chinese ? QStringLiteral("“%1”不是安装程序创建的目录").arg(QDir::toNativeSeparators(m_setup.installDir))
                              : QStringLiteral("\"%1\" is not a folder the installer made").arg(QDir::toNativeSeparators(m_setup.installDir));
    } else if (!ProductFolder::rootHolds(m_productFolder, &why) || !ProductFolder::trusted(m_productFolder, &why)) {
        // Someone could have put a tree of their own where the installation was.
        m_productFolder.clear();
    }
    if (why.isEmpty())
        return true;
    m_refusedFolder = why;
    return false;
}

void Removal::removeFiles()
{
    // Files in use (the running uninstaller) stay; the clean-up script takes them.
    if (!Files::veryDel(m_setup.installDir))
        m_steps.note(QStringLiteral("left for the clean-up script: ") + m_setup.installDir);
    // Then every other installation (the previous one an update keeps, older ones a run could
    // not remove then), in use or not, and before the registration: a removal that ends early
    // leaves the entry that starts it again, and no installation without one. After the
    // registered folder, so that the product folder, which the next start checks the registered
    // folder's layout by, stays until the clean-up script removes it.
    const VersionedFolders::Outcome others =
        VersionedFolders::removeAllBut(m_productFolder, {m_setup.installDir}, VersionedFolders::InUse::Remove);
    for (const QString &left : others.left)
        m_steps.note(QStringLiteral("left for the clean-up script: ") + left);
}

void Removal::removeMaxScripts()
{
    // The "KDRender" client does not hook into 3ds Max.
    if (m_setup.branding.third == QLatin1String("KDRender"))
        return;
    // 3ds Max 2010 to 2012 load the script under its older name.
    const QRegularExpression oldMax(QStringLiteral("201[0-2]"));
    for (const QString &folder : MaxInstallations::allMaxPath()) {
        const QString script = folder
            + (oldMax.match(folder).hasMatch() ? QStringLiteral("/o_tesmarMenu.ms") : QStringLiteral("/tesmarMenu.ms"));
        if (QFileInfo::exists(script) && !QFile::remove(script))
            m_steps.note(QStringLiteral("3ds Max start-up script not removed: ") + script);
    }
}

QString Removal::productFolder() const
{
    return m_productFolder;
}

QStringList Removal::notes() const
{
    return m_steps.notes();
}

QString Removal::message() const
{
    if (!m_refusedFolder.isEmpty())
        return m_setup.chinese ? QStringLiteral("卸载失败：无法安全删除已注册的安装目录（%1）。未删除任何内容。").arg(m_refusedFolder)
                               : QStringLiteral("Uninstall failed: the registered installation folder cannot be removed safely "
                                                "(%1). Nothing was removed.")
                                     .arg(m_refusedFolder);
    if (m_failedPart.isEmpty())
        return QString();
    // Refused after the files went: the entry stays, and the uninstaller started from it again
    // finishes the job.
    if (m_filesRemoved)
        return m_setup.chinese
            ? QStringLiteral("卸载未完成：无法从注册表中删除%1。客户端文件已删除，请稍后再次运行卸载程序。").arg(m_failedPart)
            : QStringLiteral("Uninstall not finished: the registry did not let %1 be removed. The client's files were "
                             "removed; please run the uninstaller again later.")
                  .arg(m_failedPart);
    return m_setup.chinese
        ? QStringLiteral("卸载失败：无法从注册表中删除%1。客户端未被删除，请稍后重试。").arg(m_failedPart)
        : QStringLiteral("Uninstall failed: the registry did not let %1 be removed. The client was not removed; please try "
                         "again later.")
              .arg(m_failedPart);
}
