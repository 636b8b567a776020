#include "actrecorder.h"

#include "basewidget.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

ActRecorder::ActRecorder()
{
    Platform::setActHookForTesting([this](const QString &program, const QStringList &arguments) {
        if (program == QLatin1String("permissions"))
            permissions.append(arguments);
        else
            acts.append(QStringList{program} + arguments);
    });
    BaseWidget::setEndProgramForTesting([this](int code) { endedWith = code; });
}

QString ActRecorder::cleanupScriptOf(const QStringList &act)
{
    // The shell's argument, or the last quoted path of the command interpreter's line.
    QString last = act.value(act.size() - 1);
    if (last.endsWith(QLatin1Char('"'))) {
        last.chop(1);
        last = last.mid(last.lastIndexOf(QLatin1Char('"')) + 1);
    }
    return QFileInfo(last).fileName() == Platform::cleanupScriptName() ? last : QString();
}

ActRecorder::~ActRecorder()
{
    Platform::setActHookForTesting({});
    BaseWidget::setEndProgramForTesting({});
    // A clean-up script the case had written, and the folder made for it.
    for (const QStringList &act : qAsConst(acts)) {
        const QString script = cleanupScriptOf(act);
        if (!script.isEmpty()) {
            QFile::remove(script);
            QDir().rmdir(QFileInfo(script).absolutePath());
        }
    }
}
