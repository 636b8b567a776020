#include "startup.h"

#include "exitcode.h"
#include "logging.h"
#include "msgtool.h"
#include "platform.h"
#include "programfolder.h"
#include "runlog.h"
#include "serveraddress.h"
#include "singleapp.h"

#include <QApplication>
#include <QFont>

std::optional<Session> Startup::run(SingleApp &app, const std::function<void()> &beforeReading, Authorities authorities)
{
    if (app.exist()) {
        ExitCode::set(ExitCode::NotInitialised, QStringLiteral("another program of the suite is running"));
        return std::nullopt;
    }
    if (beforeReading)
        beforeReading();

    setApplicationFont();

    const Session session = Session::load(ProgramFolder::path());
    if (!session.product.isKnown()) {
        // The product is not installed: nothing to serve, and nothing to tell the user.
        ExitCode::set(ExitCode::NotInitialised, QStringLiteral("no \"TS.ini\" beside the program and no installation recorded"));
        return std::nullopt;
    }
    // Before any request: the servers' certificates are checked against these authorities.
    if (authorities == Authorities::AtStart)
        ServerAddress::trustConfiguredCa();
    return session;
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
    // An existing file is written into only when it is a file of the administrators' own: the
    // path may name another user's file, or a link to one, which the elevated program would
    // otherwise append to.
    const RunLog::Guard own = [](QFile &file, QIODevice::OpenMode mode, QString *why) { return Platform::openOwnFile(file, mode, why); };
    if (switches.has(QStringLiteral("LOG")) && !RunLog::open(switches.value(QStringLiteral("LOG")), name, own)) {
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

bool Startup::switchesUnderstood(bool chinese)
{
    const QString error = Switches::active().error();
    if (error.isEmpty())
        return true;
    ExitCode::set(ExitCode::CommandLine, QStringLiteral("command line not understood: ") + error);
    MsgTool::warn(chinese ? QStringLiteral("命令行无法识别：%1").arg(error)
                          : QStringLiteral("The command line was not understood: %1").arg(error),
                  chinese);
    return false;
}

std::optional<Session> Startup::begin(SingleApp &app, const QStringList &arguments, Switches::Program program,
                                      const QString &name, const std::function<void()> &beforeReading, Authorities authorities)
{
    if (!readSwitches(arguments, program, name))
        return std::nullopt;
    std::optional<Session> session = run(app, beforeReading, authorities);
    if (!session || !switchesUnderstood(session->chinese))
        return std::nullopt;
    return session;
}

int Startup::finish(int code)
{
    RunLog::end(code, ExitCode::reason());
    return code;
}
