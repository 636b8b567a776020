#pragma once

#include <QString>

#include <functional>

// A step that changes the disk or the registry for good (a file written, placed or removed, a
// folder flushed, a marker removed, the registry written, a shortcut made): taken, it stands even
// when the process ends the next moment. The programs report each such step here just before
// they take it (a flush just after); tests set the hook to see the steps' order, or to end the
// process at the N-th one as a kill or a power cut would.
class LastingStep
{
public:
    using Hook = std::function<void(const QString &step, const QString &path)>;

    static void report(const QString &step, const QString &path);
    static void setHookForTesting(const Hook &hook);
};
