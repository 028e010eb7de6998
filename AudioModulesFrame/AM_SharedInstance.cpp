#include "AudioModulesFrame/AM_SharedInstance.h"

#include "platform/fork_safety.h"
#include "platform/made_at_load.h"
#include "platform/pending_writes.h"

#include <pthread.h>

#include <mutex>

AM_SharedInstance::~AM_SharedInstance() { delete bankList.exchange(nullptr); }

namespace {

struct SharedInstanceTable {
    // At exit the kept saves of the MIDI support files have their last try before the records they write go
    // (platform/pending_writes.h).
    ~SharedInstanceTable() { platform::endPendingWrites(); }
    std::mutex mutex;
    AM_SharedInstance records[AM_SharedInstanceTable::kRecords];
};

// Built while the library loads (platform/made_at_load.h) and destroyed when it unloads.
SharedInstanceTable& table()
{
    static SharedInstanceTable instance;
    return instance;
}

// Across fork (platform/fork_safety.h): the table's lock is held for a few steps only, so the fork takes it and the
// child finds the table whole. A record's lock may be held while its lists are swapped and its guard while a thread
// reads or changes them; those threads are not in the child, so it makes them anew, and no program change is in
// progress there. Registered once the table is made.
[[gnu::constructor(platform::kMadeAtLoadFrame)]] void makeAtLoad()
{
    table();
    ::pthread_atfork([] { table().mutex.lock(); }, [] { table().mutex.unlock(); },
                     [] {
                         SharedInstanceTable& t = table();
                         platform::renewInChild(t.mutex);
                         for (AM_SharedInstance& record : t.records) {
                             platform::renewInChild(record.midi.mutex);
                             platform::renewInChild(record.midi.guard);
                         }
                         AM_SharedInstanceTable::programSelectionsInProgress().store(0);
                         AM_SharedInstanceTable::bankScansWaiting().store(0);
                     });
}

AM_SharedInstance* findLocked(SharedInstanceTable& t, uint32_t id)
{
    if (id == 0)
        return nullptr;
    for (AM_SharedInstance& record : t.records)
        if (record.id == id)
            return &record;
    return nullptr;
}

} // namespace

AM_SharedInstance* AM_SharedInstanceTable::registerInstance(uint32_t id)
{
    // Code 0 marks a free record: registering it would count on a record that was never claimed.
    if (id == 0)
        return nullptr;
    SharedInstanceTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    for (int i = 0; i < kRegisterable; ++i) {
        AM_SharedInstance& record = t.records[i];
        if (record.id == id) {
            record.referenceCount.fetch_add(1);
            return &record;
        }
        if (record.id == 0) {
            record.assignments = std::make_unique<AM_MidiAssignment[]>(AM_SharedInstance::kAssignmentSlots);
            record.pages = std::make_unique<AM_MidiPage[]>(AM_SharedInstance::kPageSlots);
            record.assignmentCount = 0;
            record.pageCount = 0;
            record.referenceCount.store(1);
            record.id = id;
            return &record;
        }
    }
    return nullptr;
}

AM_SharedInstance* AM_SharedInstanceTable::find(uint32_t id)
{
    SharedInstanceTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    return findLocked(t, id);
}

void AM_SharedInstanceTable::release(uint32_t id)
{
    SharedInstanceTable& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    if (AM_SharedInstance* record = findLocked(t, id))
        record->referenceCount.fetch_sub(1);
}

AM_SharedInstance& AM_SharedInstanceTable::record(int i)
{
    SharedInstanceTable& t = table();
    if (i < 0)
        i = 0;
    if (i >= kRecords)
        i = kRecords - 1;
    return t.records[i];
}

std::atomic<int>& AM_SharedInstanceTable::programSelectionsInProgress()
{
    static std::atomic<int> count{0};
    return count;
}

std::atomic<int>& AM_SharedInstanceTable::bankScansWaiting()
{
    static std::atomic<int> count{0};
    return count;
}
