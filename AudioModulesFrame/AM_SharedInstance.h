#pragma once
// Shared instances: what all instances of one product in a process share - the MIDI controller assignments,
// the controller pages, the MIDI program bank list and the published-parameter table - kept in a process-wide
// table of 44 records keyed by the product code. Registration uses only the first 32 records; look-ups search
// all 44. A record, once claimed, keeps its product code until the library unloads, also when its reference
// count drops to 0, so a product that is instantiated again finds its assignments, pages and banks as they were.
//
// Threads: registration, release and look-up run on the threads that create and destroy instances (a VST3
// processor and its controller may do that on different threads) and are serialised by one mutex. The audio
// thread never takes that mutex: an audio manager keeps the address of its record (records never move). The
// reference count is atomic. The record's lists are read on the audio thread (controller input, program
// changes) and written by MIDI learn and file loading.

#include "AM_Files/AM_FilePath.h"
#include "AudioModulesFrame/AM_MidiSharedState.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CustomParamTable;

// A product's four-character code, first character in the highest byte ('QDX2' = 0x51445832).
using AM_ProductCode = uint32_t;
constexpr AM_ProductCode AM_productCode(const char (&code)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 | static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

// One MIDI controller assignment (20 bytes).
struct AM_MidiAssignment {
    uint8_t channel;     // 1..16 = only this MIDI channel (channel number + 1); 0 = any channel
    uint8_t controller;  // 0..127
    uint8_t reserved0[2];
    int32_t parameter;   // internal parameter index; -1 = no parameter
    uint8_t mode;        // AM_MidiAssignMode
    uint8_t page;        // page id; 0 = no page
    uint8_t reserved1[2];
    int32_t accumulator; // encoder ticks not yet turned into whole steps
    uint8_t type;        // AM_MidiControllerType
    uint8_t readerFlags[2];
    uint8_t pageBound;   // 1: acts only while its page is current; 0: selects its page when it fires
};
static_assert(sizeof(AM_MidiAssignment) == 20);

// One controller page record (29 bytes).
struct AM_MidiPage {
    char name[24]; // at most 23 characters and a terminating zero
    uint8_t id;
    uint8_t left;  // ids of the neighbouring pages, 0 = none
    uint8_t right;
    uint8_t up;
    uint8_t down;
};
static_assert(sizeof(AM_MidiPage) == 29);

// One program of a MIDI bank: a preset file converted into a packed parameter set.
struct AM_MidiBankEntry {
    path file;
    char name[64] = {};                 // "bank:program file name"
    int32_t bank = 0;
    int32_t program = 0;
    std::shared_ptr<uint8_t[]> packed;  // shared among the copies of the entry
    int32_t packedSize = 0;
};

struct AM_MidiBankList {
    std::vector<AM_MidiBankEntry> entries;
};

struct AM_SharedInstance {
    static constexpr int kAssignmentSlots = 1024; // 20480 bytes; the last slot is working space
    static constexpr int kPageSlots = 128;        // 3712 bytes; the last slot is working space

    AM_SharedInstance() = default;
    ~AM_SharedInstance();
    AM_SharedInstance(const AM_SharedInstance&) = delete;
    AM_SharedInstance& operator=(const AM_SharedInstance&) = delete;

    uint32_t id = 0;                                // the product code; 0 = free
    std::atomic<int32_t> referenceCount{0};         // audio managers with this id not yet destroyed
    std::shared_ptr<CustomParamTable> publishedTable; // the owned object, handed to every instance
    std::vector<path> pathList;                     // entries of the MIDI programs folder at the last scan
    // Replaced as a whole by a bank scan; a scan frees the old list only while no program selection is in
    // progress (AM_SharedInstanceTable::programSelectionsInProgress). Owned.
    std::atomic<AM_MidiBankList*> bankList{nullptr};
    std::unique_ptr<AM_MidiAssignment[]> assignments; // kAssignmentSlots, zeroed when the record is claimed
    int32_t assignmentCount = 0;                      // at most kAssignmentSlots - 1
    std::unique_ptr<AM_MidiPage[]> pages;             // kPageSlots, zeroed when the record is claimed
    int32_t pageCount = 0;                            // at most kPageSlots - 1
    // The guard of the two lists above, the names and the pending save of the support files; pathList and
    // publishedTable are read and replaced under midi.mutex.
    AM_MidiSharedState midi;
};

class AM_SharedInstanceTable {
public:
    static constexpr int kRecords = 44;
    static constexpr int kRegisterable = 32;

    // Records 0..31 in order: a record with this id gets its count raised, else the first free record is
    // claimed (count 1, zeroed assignment and page lists). Null when all 32 carry other ids, and for id 0,
    // which names no product.
    static AM_SharedInstance* registerInstance(uint32_t id);
    // The first of all 44 records with this id, or null (always null for 0).
    static AM_SharedInstance* find(uint32_t id);
    // Lowers the reference count of the first record with this id; the record keeps its id and contents.
    static void release(uint32_t id);
    // Record i (0..43), for inspection.
    static AM_SharedInstance& record(int i);
    // Program selections in progress: raised by the audio manager while it reads a bank list.
    static std::atomic<int>& programSelectionsInProgress();
    // Bank scans that have put their new list in place and wait for those selections to end before they free the
    // old one.
    static std::atomic<int>& bankScansWaiting();
};
