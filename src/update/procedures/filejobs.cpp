#include "filejobs.h"

#include "binarypatch.h"

#include <QFile>
#include <QMetaObject>
#include <QObject>

FileJobs::FileJobs(QObject *receiver)
    : m_receiver(receiver)
    , m_stop(std::make_shared<std::atomic<bool>>(false))
    , m_pool(std::make_unique<QThreadPool>())
{
    // Reading and writing files: two at a time keep a disk busy without crowding the network.
    m_pool->setMaxThreadCount(2);
}

FileJobs::~FileJobs()
{
    // The jobs report to the receiver: they end before it does.
    stop();
}

void FileJobs::stop()
{
    m_stop->store(true);
    m_pool->clear();
    m_pool->waitForDone();
}

void FileJobs::run(std::function<void()> job)
{
    const std::shared_ptr<std::atomic<bool>> stop = m_stop;
    m_pool->start([stop, job] {
        if (!stop->load())
            job();
    });
}

void FileJobs::copy(const QString &from, const QString &to, bool withSha256, Checked done)
{
    run([receiver = m_receiver, from, to, withSha256, done, stop = m_stop] {
        const FileDigest::Result digest = FileDigest::copy(from, to, withSha256, stop.get());
        QMetaObject::invokeMethod(receiver, [done, digest] { done(digest); }, Qt::QueuedConnection);
    });
}

void FileJobs::check(const QString &file, bool withSha256, Checked done)
{
    run([receiver = m_receiver, file, withSha256, done, stop = m_stop] {
        const FileDigest::Result digest = FileDigest::of(file, withSha256, stop.get());
        QMetaObject::invokeMethod(receiver, [done, digest] { done(digest); }, Qt::QueuedConnection);
    });
}

void FileJobs::patch(const QString &base, const QString &patch, const QString &target, qint64 size, bool withSha256, Patched done)
{
    run([receiver = m_receiver, base, patch, target, size, withSha256, done, stop = m_stop] {
        QString failure;
        const bool applied = BinaryPatch::apply(base, patch, target, &failure, size);
        // Done with either way; one that stays goes with its temporary folder at the end.
        QFile::remove(patch);
        const FileDigest::Result digest = applied ? FileDigest::of(target, withSha256, stop.get()) : FileDigest::Result();
        QMetaObject::invokeMethod(receiver, [done, applied, failure, digest] { done(applied, failure, digest); },
                                  Qt::QueuedConnection);
    });
}
