#pragma once

#include "entrywriter.h"
#include "extraction.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

// The threads that unpack a package's files while its directory is still being walked. Entries
// are added in archive order as the walk checks them; each file is unpacked by one of the
// threads, and the walking thread follows the entries in archive order: it notifies each
// unpacked entry in turn and stops at the first that failed. A file that an earlier entry
// writes too (the same name twice, or names differing in case only, one file on Windows) is
// unpacked by the following thread itself once all before it are done, so that the last stays.
class UnpackPool
{
public:
    // toDisk: each writer sends its files on their way to the disk (see EntryWriter).
    UnpackPool(const FileRange &archive, int threads, bool toDisk);
    ~UnpackPool(); // stops and joins the threads
    UnpackPool(const UnpackPool &) = delete;
    UnpackPool &operator=(const UnpackPool &) = delete;

    void addFolder(const QString &name, const QString &destination);
    void addFile(const QString &name, const EntryWriter::Entry &entry, bool writtenBefore);
    // The walk is over: every entry is added, or it stopped at the entry after the last added,
    // for the fault given (Fault::None when it reached the end).
    void endWalk(Extraction::Fault fault, const QString &entry);

    // Renames progress after each entry unpacked since the last call, in archive order. Without
    // wait it returns when the next entry is not yet done; with it, once every entry is done or
    // one has failed, and then stops the threads. False once an entry (or the walk) failed.
    bool follow(QObject *progress, bool wait);

    Extraction::Fault fault() const { return m_fault; }
    QString faultEntry() const { return m_faultEntry; }
    // The destinations of the files unpacked, and of those the stop may have found complete.
    QStringList unpackedFiles() const;
    // Every entry's destination, in archive order.
    QStringList destinations() const;
    int threads() const { return int(m_threads.size()); }

private:
    enum class State : char { Pending, Done, Failed, Stopped, Deferred };
    struct Planned
    {
        QString name;
        QString destination;
        bool file = false;
        EntryWriter::Entry entry;
    };
    void work();
    void stop();
    void record(int index, Extraction::Fault fault);
    void writeHere(int index, std::unique_lock<std::mutex> &lock);

    FileRange m_archive;
    bool m_toDisk;
    int m_wanted;
    std::vector<std::thread> m_threads;
    std::unique_ptr<EntryWriter> m_ownWriter; // the following thread's, for deferred entries

    std::mutex m_mutex;
    std::condition_variable m_queued;  // a file to unpack, or the walk's end
    std::condition_variable m_changed; // an entry's state, or a thread's end
    QVector<Planned> m_planned;        // under m_mutex, like the states and the queue
    std::vector<State> m_states;
    std::vector<Extraction::Fault> m_faults;
    std::vector<int> m_queue;
    size_t m_nextQueued = 0;
    bool m_walkEnded = false;
    int m_running = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_firstFailed{INT_MAX}; // no entry after a failed one needs unpacking

    int m_cursor = 0; // the following thread's own
    Extraction::Fault m_walkFault = Extraction::Fault::None;
    QString m_walkEntry;
    Extraction::Fault m_fault = Extraction::Fault::None;
    QString m_faultEntry;
};
