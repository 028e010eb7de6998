#pragma once
// CustomParamTable: the published-parameter table of a product. Hosts automate parameters by published index
// (automation slot); the support file "com.<maker>.<plug-in id>.publicparams.txt" may assign fixed slots and
// display names so that host projects keep their automation when the parameter table grows. Without a file,
// slot i is the i-th published parameter (flag 0x4) in table order.
//
// One table per product, created and loaded by the first instance (AM_AudioMan::loadSupportFiles) and kept in the
// shared-instance record; every instance applies it with AM_ParaMan::setPublishedTable.
//
// Owns its three arrays. Built on the thread that loads the support files; afterwards read-only, so any thread
// may read it. Failures (missing or unreadable file, bad lines) are logged and leave table-order numbering.

#include "foundation/AM_Object.h"

#include <cstdint>
#include <memory>

class AM_AudioMan;

class CustomParamTable : public AM_Object {
public:
    static constexpr int kNameCapacity = 24;    // display name: at most 23 characters and a zero
    static constexpr int kLineLength = 63;      // characters of a line that are read
    static constexpr int kMaxFileBytes = 1 << 20;

    struct Entry {
        int32_t slot;                  // automation slot, -1 unassigned
        int32_t defaultPublishedIndex; // the parameter's published index in table order
        int32_t internalIndex;         // the parameter's global index
        char name[kNameCapacity];
    };

    CustomParamTable();
    ~CustomParamTable() override;
    CustomParamTable(const CustomParamTable&) = delete;
    CustomParamTable& operator=(const CustomParamTable&) = delete;

    const char* getName() const override { return "CustomParamTable"; }

    // count = the engine's published parameters; each entry gets its default index, slot -1 and the parameter's
    // long name (cut to 23 characters); both maps -1.
    void initialise(AM_AudioMan* engine);
    // Reads the support file (if any) and completes the assignment: unassigned slots get the remaining published
    // parameters in table order.
    void load(AM_AudioMan* engine);
    // The same from a text of length characters (a zero byte ends it early), as the file would hold it.
    void loadFromText(AM_AudioMan* engine, const char* text, int length);

    // The global parameter index of the slot; outside 0..count - 1 logs and returns 0.
    int getInternalIDFromPublished(int slot) const;
    // The display name of the slot's entry; outside 0..count - 1 logs and returns null; "" for an unassigned slot.
    const char* getPublishedName(int slot) const;

    int getCount() const { return count; }
    const Entry* getEntry(int entry) const { return entry >= 0 && entry < count ? &entries[entry] : nullptr; }

private:
    void assignLine(AM_AudioMan* engine, const char* line, int& previousSlot);
    void fillGaps();

    int count = 0;
    std::unique_ptr<Entry[]> entries;
    std::unique_ptr<int32_t[]> slotToEntry;
    std::unique_ptr<int32_t[]> slotToInternal;
};
