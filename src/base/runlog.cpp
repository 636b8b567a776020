/*
 * Keeps one process-wide log file behind a mutex and routes Qt's messages into it. open() chooses
 * and opens the file, then installs handler() once; handler() writes each message and then passes
 * it on to the handler that was there before. write() stamps each line with the local time and
 * writes it to an unbuffered file. end() adds the outcome and the exit code, and closeForTesting()
 * drops the file, so later writes do nothing.
 */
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
    QString path;
    // Set by the first open() only. Because it is non-null from then on, a later open() does not
    // install handler() a second time, which would make it chain to itself.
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
    // Everything from a "havrel." category is written at every level, and every other category is
    // written except its debug messages.
    if (category.startsWith(QLatin1String("havrel.")) || type != QtDebugMsg)
        RunLog::write(QStringLiteral("[%1 %2] %3").arg(category, levelOf(type), message));
    if (log().previous)
        log().previous(type, context, message);
}
} // namespace

bool RunLog::open(const QString &file, const QString &program, const Guard &guard)
{
    QString path = file;
    if (path.isEmpty()) {
        const QString stem = QDir::tempPath() + QLatin1Char('/') + program + QLatin1Char(' ')
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"));
        path = stem + QStringLiteral(".log");
        // Names tried are "stem.log", then "stem #2.log" up to "stem #999.log". If all of those
        // exist, the last one stays and is appended to below.
        for (int n = 2; QFileInfo::exists(path) && n < 1000; ++n)
            path = stem + QStringLiteral(" #%1.log").arg(n);
    }
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered;
    auto out = std::make_unique<QFile>(path);
    QString note;
    // A new file where nothing stands (NewOnly: never through a link put there meanwhile) ...
    if (!out->open(mode | QIODevice::NewOnly)) {
        // NewOnly failed although nothing stands at the path, not even a dangling link. The folder
        // or the rights are the problem, so no other name is tried.
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return false;
        // ... else appended to: a log named twice keeps both runs, when the file may be written.
        QString why;
        // Without a guard, an existing file is simply opened for appending.
        const bool appended = guard ? guard(*out, mode | QIODevice::Append, &why) : out->open(mode | QIODevice::Append);
        if (!appended) {
            const QFileInfo named(path);
            const QString stem = named.absolutePath() + QLatin1Char('/') + named.completeBaseName();
            const QString suffix = named.suffix().isEmpty() ? QString() : QLatin1Char('.') + named.suffix();
            QString fresh;
            // Fresh names sit beside the refused file: "run.log" gives "run #2.log", "run #3.log",
            // and so on. NewOnly skips any name that is already taken.
            for (int n = 2; n < 1000 && fresh.isEmpty(); ++n) {
                out = std::make_unique<QFile>(stem + QStringLiteral(" #%1").arg(n) + suffix);
                if (out->open(mode | QIODevice::NewOnly))
                    fresh = out->fileName();
            }
            if (fresh.isEmpty())
                return false;
            note = QStringLiteral("the log %1 is not written into (%2): this run's log is %3")
                       .arg(QDir::toNativeSeparators(path), why.isEmpty() ? out->errorString() : why, QDir::toNativeSeparators(fresh));
            path = fresh;
        }
    }
    {
        QMutexLocker locker(&log().mutex);
        log().file = std::move(out);
        // path() returns this absolute, native form, not the name as it was given.
        log().path = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    }
    // A second open() replaces the file but keeps the handler chain as it stands.
    if (!log().previous)
        log().previous = qInstallMessageHandler(handler);
    // The file is already set here, so the note becomes the first line of the fresh file.
    if (!note.isEmpty())
        write(note);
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
    return log().file ? log().path : QString();
}

void RunLog::write(const QString &line)
{
    QMutexLocker locker(&log().mutex);
    if (!log().file)
        return;
    // Each line goes out in a single write under the mutex, so lines from different threads never
    // interleave.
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
