/*
 * Runs the installer's start-up. It hardens the process, creates the single-instance application
 * and reads the record carried in its own image. Inside Startup::begin's callback it opens the
 * bundle and hands it to ProgramFolder. A damaged bundle ends the run with a warning; otherwise
 * /DIR is validated, then checks runs the guard checks and the overwrite question and returns the
 * window, which is shown unless the run is very silent. Every return goes through Startup::finish
 * with the exit code ExitCode holds at that moment.
 */
#include "installerentry.h"

#include "basewidget.h"
#include "bundle.h"
#include "exitcode.h"
#include "logging.h"
#include "msgtool.h"
#include "ownbundle.h"
#include "platform.h"
#include "programfolder.h"
#include "singleapp.h"
#include "highdpi.h"
#include "startup.h"
#include "widget.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

int InstallerEntry::run(int &argc, char **argv)
{
    // Before anything else, the application object included: what code runs is not for the
    // environment or the files beside the program to decide.
    Platform::hardenProcess();
    HighDpi::prepare();
    SingleApp app(argc, argv);
    // Started as a single-file installer, it reads what it carries and nothing beside it: opened
    // and checked once this program holds the lock, before the branding would be read.
    const BundleRecord record = OwnBundle::record();
    std::shared_ptr<const Bundle> bundle;
    // The callback opens a bundle only when the record says one is carried, so bundle stays null
    // for a plain installer; that is why the test after begin checks bundle before intact().
    const auto session = Startup::begin(app, QCoreApplication::arguments().mid(1), Switches::Program::Install,
                                        QStringLiteral("install"), [&record, &bundle] {
                                            if (!record.carries())
                                                return;
                                            bundle = Bundle::open(Platform::runningProgramFile(), record);
                                            ProgramFolder::setBundle(bundle);
                                        },
                                        Startup::Authorities::Later);
    if (bundle && !bundle->intact())
        return incompleteDownload(*bundle, record.english);
    // A null session or an unusable /DIR root ends here with whatever code those steps left in
    // ExitCode.
    if (!session || !rootUsable(Switches::active(), session->chinese))
        return Startup::finish(ExitCode::current());

    // This is the default code that stands if nothing later sets another, for example when the
    // window is closed before installing.
    ExitCode::set(ExitCode::CancelledBefore, QStringLiteral("the window was closed before the installation"));
    const auto window = checks(*session);
    if (!window)
        return Startup::finish(ExitCode::current());
    window->takeSwitches(Switches::active());
    // A very silent run never shows the window, yet app.exec still runs the event loop the window
    // works in.
    if (!Switches::active().verySilent())
        window->show();
    app.exec();
    return Startup::finish(ExitCode::current());
}

int InstallerEntry::incompleteDownload(const Bundle &bundle, bool english)
{
    // Nothing of a damaged bundle is read, its branding included: the language is the one its
    // record, in the program's image, gives.
    ExitCode::set(ExitCode::WorkFailed, QStringLiteral("the download is incomplete: ") + bundle.fault());
    // The flag is inverted because the notice takes "chinese"; the bundle's own fault text goes
    // only into the exit-code reason.
    MsgTool::warn(Bundle::incompleteMessage(!english), !english);
    return Startup::finish(ExitCode::current());
}

bool InstallerEntry::rootUsable(const Switches &switches, bool chinese)
{
    // Without /DIR there is nothing to validate, and the root is chosen later.
    if (!switches.has(QStringLiteral("DIR")))
        return true;
    // As the browse dialog would give it: an existing folder, named in full.
    const QString root = switches.value(QStringLiteral("DIR"));
    const QFileInfo folder(root);
    QString problem;
    if (!folder.isAbsolute())
        problem = QStringLiteral("not a full path");
    else if (!folder.isDir())
        problem = QStringLiteral("not an existing folder");
    // Every character is scanned even after an earlier problem, and a control character overwrites
    // that problem's text. For example, a relative "a<TAB>b" is reported as a control character.
    for (const QChar c : root) {
        if (c.unicode() < 0x20)
            problem = QStringLiteral("a control character in the name");
    }
    if (problem.isEmpty())
        return true;
    // For example, "/DIR: not an existing folder" is what the log and the exit-code reason
    // receive.
    const QString reason = QStringLiteral("/DIR: %1").arg(problem);
    qCWarning(lcRun).noquote() << "command line not understood:" << reason << root;
    ExitCode::set(ExitCode::CommandLine, QStringLiteral("command line not understood: ") + reason);
    MsgTool::warn(chinese ? QStringLiteral("安装目录无效（%1）").arg(problem)
                          : QStringLiteral("The install folder is not usable (%1)").arg(problem),
                  chinese);
    return false;
}

std::unique_ptr<Widget> InstallerEntry::checks(const Session &session)
{
    const bool chinese = session.chinese;
    const Branding &branding = session.product.branding;
    // An empty InstallDir is treated throughout as no earlier installation.
    QString installDir = session.productSetting(QStringLiteral("InstallDir"));

    // The "KDRender" client does not hook into 3ds Max and is a product of its own.
    if (branding.third != QStringLiteral("KDRender")) {
        if (BaseWidget::existProcess(QStringLiteral("3dsmax.exe"))) {
            ExitCode::set(ExitCode::CannotProceed, QStringLiteral("3ds Max is running"));
            MsgTool::warn(chinese ? QStringLiteral("请先关闭max，再安装客户端！")
                                  : QStringLiteral("Pleace close max first and install client!"),
                          chinese);
            return nullptr;
        }
        if (!installDir.isEmpty()) {
            const QString installedThird = session.productSetting(QStringLiteral("ThirdPart"));
            // The guard trips only when the recorded installation has no ThirdPart while
            // BaseWidget::iniThird() names one.
            if (installedThird.isEmpty() && !BaseWidget::iniThird().isEmpty()) {
                ExitCode::set(ExitCode::CannotProceed, QStringLiteral("the general edition is installed"));
                MsgTool::warn(chinese ? QStringLiteral("已安装通用版客户端，请卸载后安装！")
                                      : QStringLiteral("The general version of the client has been installed, "
                                                       "please install it after uninstall!"),
                              chinese);
                return nullptr;
            }
        }
    }

    if (!installDir.isEmpty()) {
        const int answer = MsgTool::ask(chinese ? QStringLiteral("客户端已安装，是否覆盖安装？")
                                                : QStringLiteral("The client has been installed, whether or not "
                                                                 "to cover the installation?"),
                                        chinese);
        // Only an answer of 0 proceeds; any other answer refuses the overwrite.
        if (answer != 0) {
            ExitCode::set(ExitCode::CancelledBefore, QStringLiteral("the earlier installation is not to be overwritten"));
            return nullptr;
        }
    }

    // The brand's own client is ended if it runs, whatever the earlier answers, so its files can
    // be replaced.
    if (BaseWidget::existProcess(branding.exe))
        BaseWidget::killProcess(branding.exe);

    // An empty root is passed to the window unchanged.
    if (!installDir.isEmpty())
        installDir = installRootOf(installDir);

    auto window = std::make_unique<Widget>();
    window->setInstallRoot(installDir);
    return window;
}

QString InstallerEntry::installRootOf(const QString &installDir)
{
    QDir dir(installDir);
    // For example, "C:/P/Brand/1.2" becomes "C:/P" when both parents exist; cdUp fails and the
    // step is skipped when a parent does not exist.
    for (int step = 0; step < 2; ++step) {
        QDir parent = dir;
        if (parent.cdUp())
            dir = parent;
    }
    return dir.absolutePath();
}
