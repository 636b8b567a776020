#include "lastingstep.h"

#include <mutex>

namespace {
LastingStep::Hook &hookSlot()
{
    static LastingStep::Hook hook;
    return hook;
}

// Steps are reported from several threads at once (the package's files are unpacked by a pool);
// a test's hook sees them one at a time.
std::mutex &hookMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

void LastingStep::report(const QString &step, const QString &path)
{
    if (!hookSlot())
        return;
    std::lock_guard<std::mutex> lock(hookMutex());
    hookSlot()(step, path);
}

void LastingStep::setHookForTesting(const Hook &hook)
{
    hookSlot() = hook;
}
