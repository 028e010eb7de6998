/*
 * Counts nested edits per parameter and remembers whether the host was told, so that calling open,
 * beginDue before each value, and close gives at most one begin and one matching end.
 */
#include "gui/AM_EditGestures.h"

#include <algorithm>

void AM_EditGestures::open(int index)
{
    for (Gesture& g : gestures)
        if (g.index == index) {
            ++g.depth;
            return;
        }
    gestures.push_back({index, 1, false});
}

bool AM_EditGestures::beginDue(int index)
{
    for (Gesture& g : gestures)
        if (g.index == index) {
            const bool due = !g.told;
            g.told = true;
            return due;
        }
    return false;
}

bool AM_EditGestures::close(int index)
{
    const auto it = std::find_if(gestures.begin(), gestures.end(), [index](const Gesture& g) { return g.index == index; });
    if (it == gestures.end())
        return false;
    if (--it->depth > 0)
        return false;
    // Read before the erase, which invalidates the iterator.
    const bool told = it->told;
    gestures.erase(it);
    return told;
}
