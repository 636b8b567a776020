#pragma once

#include "extraction.h"
#include "filerange.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <future>

// Unpacks the client package on a worker thread, reporting each unpacked entry.
class ZipThread : public QThread
{
    Q_OBJECT
public:
    explicit ZipThread(QObject *parent = nullptr);

    void setPaths(const FileRange &archive, const QString &target);
    // A check of the package's bytes as a whole (a single-file installer's hash of its package),
    // run on a thread of its own beside the extraction and what follows it (the files' flush
    // waits for the disk, the check for the processor). The check is given the flag that ends it
    // early: a failed extraction, or this object's end.
    void setPackageCheck(const std::function<bool(const std::atomic<bool> &stop)> &check);
    // How the extraction ended; read once the thread has finished.
    Extraction::Result result() const;
    // After a successful extraction, once the thread has finished: whether the package passed the
    // check, waiting for its end (true without a check).
    bool packageIntact();
    ~ZipThread() override; // ends the check

signals:
    // Once per unpacked entry, delivered on the thread that owns this object.
    void oneOk();

protected:
    void run() override;

private:
    FileRange m_archive;
    QString m_target;
    std::function<bool(const std::atomic<bool> &)> m_packageCheck;
    Extraction::Result m_result;
    std::atomic<bool> m_stopCheck{false};
    std::future<bool> m_checked;
    int m_intact = -1; // the check's answer once given
};
