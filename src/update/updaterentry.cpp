#include "updaterentry.h"

#include "basewidget.h"
#include "exitcode.h"
#include "logging.h"
#include "msgtool.h"
#include "partialdownloads.h"
#include "platform.h"
#include "programfolder.h"
#include "productfolder.h"
#include "singleapp.h"
#include "highdpi.h"
#include "startup.h"
#include "updatework.h"
#include "versionnumber.h"
#include "widget.h"

#include <QDir>
#include <QFileInfo>


QString UpdaterEntry::installedVersion(const QString &installDir)
{
    // The version the installer or the updater named the folder after ("5.2.0.0.12345").
    const QString folder = QFileInfo(QDir::fromNativeSeparators(installDir)).fileName();
    return VersionNumber::isFolderName(folder) ? folder.left(folder.lastIndexOf(QLatin1Char('.'))) : QString();
}

void UpdaterEntry::repairOwnFolder(const QString &programDir)
{
    // Only an installation laid out as the programs lay it out: a versioned folder in a product
    // folder of one of the two names. Anything else is not ours to change.
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(programDir));
    const QString product = QFileInfo(folder).absolutePath();
    const QString key = QFileInfo(product).fileName();
    if (!VersionNumber::isFolderName(QFileInfo(folder).fileName())
        || (key.compare(QLatin1String("TesmarQLV"), Qt::CaseInsensitive) != 0 && key.compare(QLatin1String("TesmarKD"), Qt::CaseInsensitive) != 0))
        return;
    // An earlier version left the installation open to everyone: what users put among the
    // partial downloads goes, and the folder is the administrators' again, before "TS.ini" or
    // "service.ini" beside the program is read. (The attempt repairs it again, as always.)
    PartialDownloads::dropIfOpened(product);
    QString why;
    if (ProductFolder::prepare(product, key, Platform::programFilesFolder(), &why))
        qCInfo(lcUpdate).noquote() << "step done: own folder repaired," << QDir::toNativeSeparators(product);
    else
        qCWarning(lcUpdate).noquote() << "the own folder could not be repaired:" << why;
}

int UpdaterEntry::run(int &argc, char **argv)
{
    // Before anything else, the application object included: what code runs is not for the
    // environment or the files beside the program to decide.
    Platform::hardenProcess();
    // It runs from an installation: what lies beside it counts only when it is the administrators'.
    ProgramFolder::admitAdministratorsFilesOnly();
    HighDpi::prepare();
    SingleApp app(argc, argv);
    // Started without the version to install: nothing to do, nothing to say.
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2)
        return 0;
    // The switches follow the version.
    const auto session = Startup::begin(app, arguments.mid(2), Switches::Program::Update, QStringLiteral("update"),
                                        [] { repairOwnFolder(ProgramFolder::path()); });
    if (!session)
        return Startup::finish(ExitCode::current());
    // The version forms the new folder's name and the folder opened to all users: a plain
    // version only, never a path.
    if (!UpdateWork::isPlainVersion(arguments.at(1))) {
        const QString version = Switches::shown(arguments.at(1), 40);
        qCWarning(lcRun).noquote() << "not a version number:" << version;
        ExitCode::set(ExitCode::CommandLine, QStringLiteral("\"%1\" is not a version number").arg(version));
        MsgTool::warn(session->chinese ? QStringLiteral("更新失败：“%1”不是版本号。").arg(version)
                                       : QStringLiteral("Update failed: \"%1\" is not a version number.").arg(version),
                      session->chinese);
        return Startup::finish(ExitCode::CommandLine);
    }
    // Only an installation laid out as the installer lays it out is updated: the new folder is
    // made beside it and its product folder changed for administrators, which must never happen
    // to a drive root or a folder of someone else's ("TS.ini" beside the program records none).
    if (ProductFolder::of(session->product.installDir, session->product.key()).isEmpty()) {
        qCWarning(lcRun).noquote() << "no installation of ours to update:" << Switches::shown(session->product.installDir, 200);
        ExitCode::set(ExitCode::NotInitialised, QStringLiteral("no installation of ours to update"));
        return Startup::finish(ExitCode::NotInitialised);
    }
    // An older release than the one installed is never put back unasked: whoever decides the
    // version the client passes could otherwise reinstall any release ever signed, faults and all.
    // The same version repairs the installation.
    const QString installed = installedVersion(session->product.installDir);
    if (!installed.isEmpty() && VersionNumber::compare(arguments.at(1), installed) < 0) {
        if (!Switches::active().has(QStringLiteral("DOWNGRADE"))) {
            qCWarning(lcRun).noquote() << "refused: version" << arguments.at(1) << "is older than the installed" << installed;
            ExitCode::set(ExitCode::CommandLine,
                          QStringLiteral("\"%1\" is older than the installed version %2").arg(arguments.at(1), installed));
            MsgTool::warn(session->chinese ? QStringLiteral("更新失败：“%1”比已安装的版本 %2 旧。").arg(arguments.at(1), installed)
                                           : QStringLiteral("Update failed: \"%1\" is older than the installed version %2.")
                                                 .arg(arguments.at(1), installed),
                          session->chinese);
            return Startup::finish(ExitCode::CommandLine);
        }
        qCWarning(lcRun).noquote() << "/DOWNGRADE: going back from" << installed << "to" << arguments.at(1);
    }
    Widget window(arguments.at(1));
    if (!Switches::active().verySilent())
        window.show();
    app.exec();
    return Startup::finish(ExitCode::current());
}
