#include "windowreport.h"

#include "loaderretry.h"

#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

namespace {
QString probeFor(const QString &program)
{
    if (program == QLatin1String("install"))
        return QStringLiteral(WINDOWPROBE_INSTALL);
    if (program == QLatin1String("uninstall"))
        return QStringLiteral(WINDOWPROBE_UNINSTALL);
    return QStringLiteral(WINDOWPROBE_UPDATE);
}
} // namespace

QJsonObject windowReport(const QString &program, const QString &kind, const QString &language,
                         const QMap<QString, QString> &environment, QString *error)
{
    QString ignored;
    QString &why = error ? *error : ignored;
    QTemporaryDir dir;
    // A file, not standard output: under wine a redirected program's output can come back empty.
    const QString file = dir.filePath(QStringLiteral("report.json"));
    QProcess probe;
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    for (auto it = environment.cbegin(); it != environment.cend(); ++it)
        variables.insert(it.key(), it.value());
    probe.setProcessEnvironment(variables);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Wine's process creation now and then fails with an internal error; another start succeeds.
    for (int attempt = 0; attempt < 3; ++attempt) {
        probe.start(probeFor(program), {file, kind, language});
        if (probe.waitForStarted(300000) || probe.error() != QProcess::FailedToStart)
            break;
    }
    // A bound for a probe that hangs, not a measure: the probe waits for nothing but its window.
    LoaderRetry retry;
    bool finished = false;
    do {
        finished = probe.waitForFinished(300000);
    } while (finished && retry.restarted(probe));
    if (!finished || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        why = QStringLiteral("the probe failed: exit code %1, %2").arg(probe.exitCode()).arg(probe.errorString());
        return QJsonObject();
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        why = QStringLiteral("the probe wrote no report");
        return QJsonObject();
    }
    return QJsonDocument::fromJson(in.readAll()).object();
}
