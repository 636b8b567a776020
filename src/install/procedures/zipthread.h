#pragma once

#include "extraction.h"
#include "filerange.h"

#include <QString>
#include <QThread>

#include <functional>

// Unpacks the client package on a worker thread, reporting each unpacked entry.
class ZipThread : public QThread
{
    Q_OBJECT
public:
    explicit ZipThread(QObject *parent = nullptr);

    void setPaths(const FileRange &archive, const QString &target);
    // A check of the package's bytes as a whole (a single-file installer's hash of its package),
    // run on a thread of its own beside the extraction: an extraction whose package fails it
    // fails as damaged, and what it unpacked stays for the caller to remove with the folder.
    // The check is given the flag that ends it early.
    void setPackageCheck(const std::function<bool(const std::atomic<bool> &stop)> &check);
    // How the extraction ended; read once the thread has finished.
    Extraction::Result result() const;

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
};
