#include "unpackpool.h"

#include <QObject>
#include <QThread>

#include <system_error>

UnpackPool::UnpackPool(const FileRange &archive, int threads, bool toDisk)
    : m_archive(archive)
    , m_toDisk(toDisk)
    , m_wanted(qMax(1, threads > 0 ? threads : QThread::idealThreadCount()))
{
}

UnpackPool::~UnpackPool()
{
    stop();
}

void UnpackPool::addFolder(const QString &name, const QString &destination)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_planned.append({name, destination, false, {}});
    m_states.push_back(State::Done);
    m_faults.push_back(Extraction::Fault::None);
}

void UnpackPool::addFile(const QString &name, const EntryWriter::Entry &entry, bool writtenBefore)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int index = m_planned.size();
        m_planned.append({name, entry.destination, true, entry});
        m_states.push_back(writtenBefore ? State::Deferred : State::Pending);
        m_faults.push_back(Extraction::Fault::None);
        if (writtenBefore)
            return;
        m_queue.push_back(index);
        // A thread per file queued, up to the number wanted: a small package needs few.
        if (int(m_threads.size()) < m_wanted) {
            try {
                m_threads.emplace_back(&UnpackPool::work, this);
                ++m_running;
            } catch (const std::system_error &) {
                // The threads there are do the work; with none, the following thread does.
                m_wanted = int(m_threads.size());
            }
        }
    }
    m_queued.notify_one();
}

void UnpackPool::endWalk(Extraction::Fault fault, const QString &entry)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_walkEnded = true;
        m_walkFault = fault;
        m_walkEntry = entry;
    }
    m_queued.notify_all();
}

void UnpackPool::work()
{
    EntryWriter writer(m_archive, m_toDisk);
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_queued.wait(lock, [this] { return m_stop || m_walkEnded || m_nextQueued < m_queue.size(); });
        if (m_stop || m_nextQueued == m_queue.size())
            break;
        const int index = m_queue[m_nextQueued++];
        if (index > m_firstFailed)
            continue;
        const EntryWriter::Entry entry = m_planned.at(index).entry;
        lock.unlock();
        const Extraction::Fault fault = writer.write(entry, m_stop);
        lock.lock();
        record(index, fault);
    }
    --m_running;
    m_changed.notify_all();
}

// Under the lock.
void UnpackPool::record(int index, Extraction::Fault fault)
{
    m_faults[size_t(index)] = fault;
    m_states[size_t(index)] = fault != Extraction::Fault::None ? State::Failed : m_stop ? State::Stopped : State::Done;
    if (fault != Extraction::Fault::None && index < m_firstFailed)
        m_firstFailed = index;
    m_changed.notify_all();
}

bool UnpackPool::follow(QObject *progress, bool wait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        while (m_cursor < m_planned.size() && m_states[size_t(m_cursor)] == State::Done) {
            const QString name = m_planned.at(m_cursor).name;
            ++m_cursor;
            // The notification runs the receiver's code: not under the lock.
            lock.unlock();
            progress->setObjectName(name);
            lock.lock();
        }
        if (m_cursor < m_planned.size() && m_states[size_t(m_cursor)] == State::Deferred) {
            // Every entry before it is done, the earlier one that writes its file included.
            writeHere(m_cursor, lock);
            continue;
        }
        if (m_cursor < m_planned.size() && m_states[size_t(m_cursor)] == State::Failed) {
            m_fault = m_faults[size_t(m_cursor)];
            m_faultEntry = m_planned.at(m_cursor).name;
            break;
        }
        if (m_cursor == m_planned.size() && m_walkEnded) {
            m_fault = m_walkFault;
            m_faultEntry = m_walkEntry;
            break;
        }
        if (!wait)
            return true;
        if (m_cursor < m_planned.size() && m_running == 0) {
            // No thread could be started: this one unpacks what is queued.
            writeHere(m_cursor, lock);
            continue;
        }
        m_changed.wait(lock);
    }
    lock.unlock();
    stop();
    return m_fault == Extraction::Fault::None;
}

// The following thread unpacks the entry itself; the lock is let go of while it writes.
void UnpackPool::writeHere(int index, std::unique_lock<std::mutex> &lock)
{
    if (!m_ownWriter)
        m_ownWriter = std::make_unique<EntryWriter>(m_archive, m_toDisk);
    const EntryWriter::Entry entry = m_planned.at(index).entry;
    lock.unlock();
    const Extraction::Fault fault = m_ownWriter->write(entry, m_stop);
    lock.lock();
    record(index, fault);
}

void UnpackPool::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_queued.notify_all();
    for (std::thread &thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
}

QStringList UnpackPool::unpackedFiles() const
{
    QStringList files;
    for (int index = 0; index < m_planned.size(); ++index) {
        // A stopped entry's file is removed by its thread, unless the stop came just after the
        // file was complete: then it is still there.
        const State state = m_states[size_t(index)];
        if (m_planned.at(index).file && (state == State::Done || state == State::Stopped))
            files.append(m_planned.at(index).destination);
    }
    return files;
}

QStringList UnpackPool::destinations() const
{
    QStringList destinations;
    for (const Planned &planned : m_planned)
        destinations.append(planned.destination);
    return destinations;
}
