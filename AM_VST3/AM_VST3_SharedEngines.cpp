// The table of engines created by the VST3 processors, with their holder counts.

#include "AM_VST3/AM_VST3_SharedEngines.h"

#include "foundation/AM_Debug.h"
#include "product/QDX2_AudioMan.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{

struct EngineEntry {
    QDX2_AudioMan* engine;
    int holders;
};

struct EngineTable {
    std::mutex lock;
    std::vector<EngineEntry> entries;
};

EngineTable& table()
{
    static EngineTable instance;
    return instance;
}

std::vector<EngineEntry>::iterator findEntry(std::vector<EngineEntry>& entries, const QDX2_AudioMan* engine)
{
    return std::find_if(entries.begin(), entries.end(), [engine](const EngineEntry& e) { return e.engine == engine; });
}

} // namespace

namespace AM_VST3_SharedEngines
{

void add(QDX2_AudioMan* engine)
{
    if (!engine)
        return;
    EngineTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = findEntry(t.entries, engine);
    if (it == t.entries.end())
        t.entries.push_back(EngineEntry{engine, 1});
}

QDX2_AudioMan* acquire(uint64_t address)
{
    EngineTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    // Compared as numbers: the address is only turned into a pointer once it is known to be one of ours.
    auto it = std::find_if(t.entries.begin(), t.entries.end(),
                           [address](const EngineEntry& e) { return reinterpret_cast<uintptr_t>(e.engine) == address; });
    if (it == t.entries.end())
        return nullptr;
    ++it->holders;
    return it->engine;
}

bool release(QDX2_AudioMan* engine)
{
    QDX2_AudioMan* doomed = nullptr;
    {
        EngineTable& t = table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = findEntry(t.entries, engine);
        if (it == t.entries.end())
            return false;
        if (--it->holders > 0)
            return false;
        doomed = it->engine;
        t.entries.erase(it);
    }
    // Deleted outside the lock: the engine's destructor logs and touches the file layer. The last instance of
    // the product saves what it changed in the MIDI support files first (an unlearn, a learn whose save is still
    // waiting), as the VST 2.4 effect does when it closes; unchanged, it writes nothing.
    try {
        if (doomed->getInstanceRefCount() == 1)
            doomed->saveSupportFiles();
    } catch (...) {
        AM_STD::debugPrint("AM_VST3_SharedEngines: the MIDI support files could not be written");
    }
    delete doomed;
    return true;
}

int holders(const QDX2_AudioMan* engine)
{
    EngineTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = findEntry(t.entries, engine);
    return it == t.entries.end() ? 0 : it->holders;
}

int count()
{
    EngineTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    return static_cast<int>(t.entries.size());
}

} // namespace AM_VST3_SharedEngines
