#include "uninstallerentry.h"

#include "basewidget.h"
#include "exitcode.h"
#include "msgtool.h"
#include "platform.h"
#include "programfolder.h"
#include "singleapp.h"
#include "highdpi.h"
#include "startup.h"
#include "widget.h"

int UninstallerEntry::run(int &argc, char **argv)
{
    // Before anything else, the application object included: what code runs is not for the
    // environment or the files beside the program to decide.
    Platform::hardenProcess();
    // It runs from an installation: what lies beside it counts only when it is the administrators'.
    ProgramFolder::admitAdministratorsFilesOnly();
    HighDpi::prepare();
    SingleApp app(argc, argv);
    const auto session = Startup::begin(app, QCoreApplication::arguments().mid(1), Switches::Program::Uninstall, QStringLiteral("uninstall"));
    if (!session || !checks(*session))
        return Startup::finish(ExitCode::current());

    ExitCode::set(ExitCode::CancelledBefore, QStringLiteral("the window was closed before the removal"));
    Widget window;
    if (Switches::active().silent()) {
        if (!Switches::active().verySilent())
            window.show();
        // No survey: the removal runs at once and the window closes when it has.
        window.doUninstall();
        window.close();
        return Startup::finish(ExitCode::current());
    }
    window.show();
    app.exec();
    return Startup::finish(ExitCode::current());
}

bool UninstallerEntry::checks(const Session &session)
{
    // The "KDRender" client does not hook into 3ds Max, so a running 3ds Max holds nothing of it.
    if (session.product.branding.third != QStringLiteral("KDRender") && BaseWidget::existProcess(QStringLiteral("3dsmax.exe"))) {
        ExitCode::set(ExitCode::CannotProceed, QStringLiteral("3ds Max is running"));
        MsgTool::warn(session.chinese ? QStringLiteral("请先关闭max，再卸载客户端！")
                                      : QStringLiteral("Pleace close max first and uninstall client!"),
                      session.chinese);
        return false;
    }
    return true;
}
