#include "zipthread.h"

#include "logging.h"
#include "platform.h"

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

ZipThread::~ZipThread()
{
    wait();
    m_stopCheck = true;
    if (m_checked.valid())
        m_checked.wait();
}

void ZipThread::run()
{
    // The progress object lives in the worker; this object lives in the GUI thread, so the
    // forwarded signal is queued and oneOk() arrives there in the order of the entries.
    QObject progress;
    connect(&progress, &QObject::objectNameChanged, this, &ZipThread::oneOk);
    if (m_packageCheck) {
        try {
            // Behind the extraction: the check has until the files are flushed, and takes the
            // processors' spare time (the writers' waits for the disk, then the flush's).
            m_checked = std::async(std::launch::async, [this] {
                Platform::yieldProcessors();
                return m_packageCheck(m_stopCheck);
            });
        } catch (const std::system_error &) {
            // No thread to spare: the check comes when its answer is asked for.
        }
    }
    m_result = Extraction::extract(m_archive, m_target, &progress);
    // A failed extraction needs no answer: its files are gone already.
    if (!m_result.ok())
        m_stopCheck = true;
}

bool ZipThread::packageIntact()
{
    if (!m_packageCheck)
        return true;
    if (m_intact < 0) {
        m_intact = (m_checked.valid() ? m_checked.get() : m_packageCheck(m_stopCheck)) ? 1 : 0;
        if (m_intact == 0)
            qCWarning(lcExtraction) << "the package's bytes are not those the installer was made with";
    }
    return m_intact == 1;
}

Extraction::Result ZipThread::result() const
{
    return m_result;
}
