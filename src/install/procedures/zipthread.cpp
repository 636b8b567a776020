#include "zipthread.h"

#include "logging.h"

#include <atomic>
#include <future>
#include <system_error>

ZipThread::ZipThread(QObject *parent)
    : QThread(parent)
{
}

void ZipThread::setPaths(const FileRange &archive, const QString &target)
{
    m_archive = archive;
    m_target = target;
}

void ZipThread::setPackageCheck(const std::function<bool(const std::atomic<bool> &)> &check)
{
    m_packageCheck = check;
}

void ZipThread::run()
{
    // The progress object lives in the worker; this object lives in the GUI thread, so the
    // forwarded signal is queued and oneOk() arrives there in the order of the entries.
    QObject progress;
    connect(&progress, &QObject::objectNameChanged, this, &ZipThread::oneOk);
    std::atomic<bool> stop{false};
    std::future<bool> checked;
    if (m_packageCheck) {
        try {
            checked = std::async(std::launch::async, m_packageCheck, std::cref(stop));
        } catch (const std::system_error &) {
            // No thread to spare: the check comes after the extraction.
        }
    }
    m_result = Extraction::extract(m_archive, m_target, &progress);
    if (!m_packageCheck)
        return;
    // A failed extraction needs no answer: its files are gone already.
    if (!m_result.ok())
        stop = true;
    const bool intact = checked.valid() ? checked.get() : m_result.ok() && m_packageCheck(stop);
    if (!intact && m_result.ok()) {
        qCWarning(lcExtraction) << "the package's bytes are not those the installer was made with";
        m_result.fault = Extraction::Fault::Damaged;
        m_result.entry.clear();
    }
}

Extraction::Result ZipThread::result() const
{
    return m_result;
}
