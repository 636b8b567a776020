#include "startup.h"

#include "basewidget.h"
#include "exitcode.h"
#include "logging.h"
#include "msgtool.h"
#include "runlog.h"
#include "serveraddress.h"
#include "singleapp.h"

#include <QFont>

std::unique_ptr<BaseWidget> Startup::run(SingleApp &app)
{
    if (app.exist()) {
        ExitCode::set(ExitCode::NotInitialised, QStringLiteral("another program of the suite is running"));
        return nullptr;
    }

    setApplicationFont();

    auto settings = std::make_unique<BaseWidget>();
    settings->isChinese();
    // Before any request: the servers' certificates are checked against these authorities.
    ServerAddress::trustConfiguredCa();
    return settings;
}

void Startup::setApplicationFont()
{
    // In points: 9 pt is the 12 pixels of a 96-dpi screen, and follows the screen's scale.
    QFont font(QStringLiteral("Microsoft Yahei"));
    font.setPointSizeF(9);
    QApplication::setFont(font);
}

bool Startup::readSwitches(const QStringList &arguments, Switches::Program program, const QString &name)
{
    Switches switches;
    switches.parse(arguments, program);
    Switches::setActive(switches);
    if (switches.has(QStringLiteral("LOG")) && !RunLog::open(switches.value(QStringLiteral("LOG")), name)) {
        // Asked for a log that cannot be kept: a deployment tool would lose the record of the run.
        qCWarning(lcRun).noquote() << "the log cannot be written:" << switches.value(QStringLiteral("LOG"));
        ExitCode::set(ExitCode::NotInitialised, QStringLiteral("the log cannot be written"));
        return false;
    }
    qCInfo(lcRun).noquote() << name << "started with"
                            << (arguments.isEmpty() ? QStringLiteral("no switches") : arguments.join(QLatin1Char(' ')));
    for (const QString &argument : switches.ignored())
        qCInfo(lcRun).noquote() << "ignored, not a switch of this program:" << Switches::shown(argument, 200);
    if (!switches.error().isEmpty())
        qCWarning(lcRun).noquote() << "command line not understood:" << switches.error();
    return true;
}

bool Startup::switchesUnderstood()
{
    const QString error = Switches::active().error();
    if (error.isEmpty())
        return true;
    ExitCode::set(ExitCode::CommandLine, QStringLiteral("command line not understood: ") + error);
    MsgTool::warn(BaseWidget::chinese ? QStringLiteral("命令行无法识别：%1").arg(error)
                                      : QStringLiteral("The command line was not understood: %1").arg(error));
    return false;
}

int Startup::finish(int code)
{
    RunLog::end(code, ExitCode::reason());
    return code;
}
