#pragma once
// The MIDI half of a shared-instance record that the file format does not show: the guard of the controller
// assignment and page lists, the parameter names the assignment-file writer needs, and a support-file save that
// an audio thread asked for.
//
// Threads:
// - The assignment and page lists are walked on the audio threads of every instance of the product (controller
//   input) and changed by MIDI learn (audio thread, append only), unlearning and file loading (other threads).
//   AM_MidiTableGuard keeps them consistent without ever making an audio thread wait: see its comment.
// - Everything under `mutex` (names, the record's path list and published table) is only touched by threads
//   that may block: set-up, the editor, the support-file writer. Never take it on an audio thread.

#include "AM_Files/AM_Filesystem.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

// Readers ("walkers") and writers of one record's assignment and page lists.
// - A walker announces itself and is turned away (enterWalk false) while a writer holds the lists; it never
//   waits. Writers hold the lists only for a copy or a compaction of a few kilobytes.
// - A writer sets its flag and then waits until the walkers that came in before it have left. Writers on
//   threads that may block use lockExclusive; tryLockExclusive never waits.
// - MIDI learn appends while walking: the entry is written beyond the count and then published by raising the
//   count (release), so other walkers see either the old list or the whole new entry. Two appenders at once
//   are kept apart by tryBeginAppend.
// Every operation is lock-free (atomic flags and counts only).
class AM_MidiTableGuard {
public:
    // audio thread: true when the lists may be read; pair with leaveWalk.
    bool enterWalk() noexcept;
    void leaveWalk() noexcept;
    // audio thread: true when this walker may append; pair with endAppend.
    bool tryBeginAppend() noexcept;
    void endAppend() noexcept;
    // Sole access for changes that move or overwrite entries. lockExclusive yields while others finish; not on
    // an audio thread. tryLockExclusive gives up at once when anyone else is inside.
    void lockExclusive() noexcept;
    bool tryLockExclusive() noexcept;
    void unlockExclusive() noexcept;

private:
    std::atomic<int> walkers{0};
    std::atomic<bool> writing{false};
    std::atomic<bool> appending{false};
};

// The four names an assignment line carries for one parameter, by internal index.
struct AM_MidiParameterNames {
    char moduleShortName[9];
    char parameterShortName[9];
    char moduleLongName[25];
    char parameterLongName[61];
};

struct AM_MidiSharedState {
    static constexpr int kFileNameCapacity = 160;

    AM_MidiTableGuard guard;

    // Only for threads that may block (see the header comment). Guards parameterNames and the record's
    // pathList and publishedTable.
    std::mutex mutex;
    // Filled from an instance's parameter table when it loads the support files or arms MIDI learn.
    std::vector<AM_MidiParameterNames> parameterNames;

    // A save requested on an audio thread: 0 none, 1 being filled, 2 waiting for the writer, 3 taken by it.
    std::atomic<int> saveRequest{0};
    AM_FilesystemPtr saveFilesystem;       // owned by the request between states 1 and 3
    char saveFile[kFileNameCapacity] = {}; // the assignment file of the request
};
