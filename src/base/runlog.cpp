#include "runlog.h"

#include "exitcode.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <memory>

namespace {
struct Log
{
    // Messages come from every thread (the updater's worker writes its own).
    QMutex mutex;
    std::unique_ptr<QFile> file;
    QtMessageHandler previous = nullptr;
};

Log &log()
{
    static Log instance;
    return instance;
}

QString levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("debug");
    case QtInfoMsg: return QStringLiteral("info");
    case QtWarningMsg: return QStringLiteral("warning");
    case QtCriticalMsg: return QStringLiteral("critical");
    case QtFatalMsg: return QStringLiteral("fatal");
    }
    return QString();
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // The suite's own areas and Qt's warnings; Qt's debug chatter stays out.
    const QString category = QString::fromLatin1(context.category ? context.category : "default");
    if (category.startsWith(QLatin1String("havrel.")) || type != QtDebugMsg)
        RunLog::write(QStringLiteral("[%1 %2] %3").arg(category, levelOf(type), message));
    if (log().previous)
        log().previous(type, context, message);
}
} // namespace

bool RunLog::open(const QString &file, const QString &program)
{
    QString path = file;
    if (path.isEmpty()) {
        const QString stem = QDir::tempPath() + QLatin1Char('/') + program + QLatin1Char(' ')
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"));
        path = stem + QStringLiteral(".log");
        for (int n = 2; QFileInfo::exists(path) && n < 1000; ++n)
            path = stem + QStringLiteral(" #%1.log").arg(n);
    }
    auto out = std::make_unique<QFile>(path);
    // Appended to: a log named twice keeps both runs.
    if (!out->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text | QIODevice::Unbuffered))
        return false;
    {
        QMutexLocker locker(&log().mutex);
        log().file = std::move(out);
    }
    if (!log().previous)
        log().previous = qInstallMessageHandler(handler);
    return true;
}

bool RunLog::isOpen()
{
    QMutexLocker locker(&log().mutex);
    return log().file != nullptr;
}

QString RunLog::path()
{
    QMutexLocker locker(&log().mutex);
    return log().file ? QDir::toNativeSeparators(QFileInfo(*log().file).absoluteFilePath()) : QString();
}

void RunLog::write(const QString &line)
{
    QMutexLocker locker(&log().mutex);
    if (!log().file)
        return;
    const QString stamped = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz ")) + line + QLatin1Char('\n');
    log().file->write(stamped.toUtf8());
}

void RunLog::end(int code, const QString &reason)
{
    if (!reason.isEmpty())
        write(QStringLiteral("outcome: ") + reason);
    write(QStringLiteral("exit code ") + ExitCode::describe(code));
}

void RunLog::closeForTesting()
{
    QMutexLocker locker(&log().mutex);
    log().file.reset();
}
