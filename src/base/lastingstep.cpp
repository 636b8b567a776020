#include "lastingstep.h"

namespace {
LastingStep::Hook &hookSlot()
{
    static LastingStep::Hook hook;
    return hook;
}
} // namespace

void LastingStep::report(const QString &step, const QString &path)
{
    if (hookSlot())
        hookSlot()(step, path);
}

void LastingStep::setHookForTesting(const Hook &hook)
{
    hookSlot() = hook;
}
