#pragma once

#include "extraction.h"

#include <QString>
#include <QThread>

// Unpacks the client package on a worker thread, reporting each unpacked entry.
class ZipThread : public QThread
{
    Q_OBJECT
public:
    explicit ZipThread(QObject *parent = nullptr);

    void setPaths(const QString &archive, const QString &target);
    // How the extraction ended; read once the thread has finished.
    Extraction::Result result() const;

signals:
    // Once per unpacked entry, delivered on the thread that owns this object.
    void oneOk();

protected:
    void run() override;

private:
    QString m_archive;
    QString m_target;
    Extraction::Result m_result;
};
