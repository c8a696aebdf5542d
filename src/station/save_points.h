#pragma once
// Named points on the road of a carcass's save ("before-begin", "before-intent", "before-commit",
// "after-commit", "after-owed", "after-label-N", "before-leave", "after"). The module installs
// nothing here; a test program installs a hook that stops the process at one of them.

namespace cf {

using SavePointHook = void (*)(const char *point);
SavePointHook &savePointHook();

inline void savePoint(const char *point)
{
    if (SavePointHook hook = savePointHook()) hook(point);
}

} // namespace cf
