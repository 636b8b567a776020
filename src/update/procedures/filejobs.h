#pragma once

#include "filedigest.h"

#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>

class QObject;

// The pool on which an attempt copies, hashes and patches files while its downloads run. Each
// job's result is handed to the receiver's thread, queued; none is handed on once the jobs are
// stopped (jobs not yet begun do nothing, a running copy or hash ends at its next megabyte).
class FileJobs
{
public:
    using Checked = std::function<void(const FileDigest::Result &digest)>;
    using Patched = std::function<void(bool applied, const QString &why, const FileDigest::Result &digest)>;

    explicit FileJobs(QObject *receiver);
    ~FileJobs();

    // Copies from to to while hashing the bytes copied.
    void copy(const QString &from, const QString &to, bool withSha256, Checked done);
    // Hashes file.
    void check(const QString &file, bool withSha256, Checked done);
    // Applies the patch to base into target, then hashes target; the patch file goes either way.
    // size: the result's, where the release names it (-1: any the patch declares).
    void patch(const QString &base, const QString &patch, const QString &target, qint64 size, bool withSha256, Patched done);
    // Nothing more starts; returns once the running jobs have ended.
    void stop();

private:
    void run(std::function<void()> job);

    QObject *m_receiver;
    std::shared_ptr<std::atomic<bool>> m_stop;
    std::unique_ptr<QThreadPool> m_pool;
};
