#pragma once
// Writing a product's MIDI support files: the MIDI assignment file in the support folder and the MIDI bank cache
// "/patches/MIDI Programs/Midi.Bank.Cache.txt".
//
// A completed MIDI learn must save these files, but it completes on an audio thread, which must not touch the
// disk. So the audio thread only files a request in the shared record (no allocation, no lock) and wakes one
// process-wide writer thread, which takes a copy of the lists and writes both files. The writer starts on the
// first startWriter (set-up, arming MIDI learn) and is stopped and joined when the library unloads.
//
// Other processes of the product write the same files. So a process writes only what it changed: the entries it
// added to or removed from the lists since it read the assignment file (or last wrote it) are applied to the file
// as it is then, under the file's lock (platform/file_lock.h), and its other lines stay; the bank cache is written
// only when this process's banks differ from the cache it found at its scan, and then as the folder is now. A
// process that changed nothing writes nothing. The locks are taken on the writing thread, never on an audio thread.
//
// Each file is replaced whole (written beside the old one and renamed over it): a write that fails keeps the file
// saved before byte for byte. A failure of the assignment file is logged and told to the user (foundation/
// AM_SaveNotice.h: a notice the open editor shows, and a line on stderr when no editor is open), once while the
// same lists keep failing the same way; the lists stay in memory. The bank cache is a best try: it is rebuilt
// whenever it is missing or stale, so its lock is taken only when free (no save waits or is kept for it) and its
// failure is only logged.

#include "AM_Files/AM_Filesystem.h"
#include "AudioModulesFrame/AM_MidiAssignment.h"

#include <string>
#include <vector>

struct AM_SharedInstance;

namespace AM_MidiSupportFiles {

// The bank cache, below the file system's root.
inline constexpr const char* kBankCacheFile = "/patches/MIDI Programs/Midi.Bank.Cache.txt";

// Writes the assignment file (assignFile) and the bank cache of the record now, on the calling thread. Not on an
// audio thread. When the assignment file's lock is busy (another process keeps it), or another thread of the
// process writes these files right now, the save is kept and done as soon as it can (platform/pending_writes.h):
// this process's changes stay in the lists and are merged into the file as it is then.
void write(AM_SharedInstance& record, const AM_FilesystemPtr& filesystem, const char* assignFile);
// Whether a save of the record's files waits for a lock: the lists then hold changes the files do not.
bool isWriteKept(const AM_SharedInstance& record);

// Notes the record's lists as what the assignment file holds for this process (when the first instance has read
// it, or found none): only later changes are written. entryLines: the line each assignment was read from, as the
// reader took it (AM_MidiAssignmentFile::read), so that an unlearn removes that line. Not on an audio thread.
void rememberLists(AM_SharedInstance& record, std::vector<std::string> entryLines);
// Notes the bank cache as it is on disk (at a scan of the MIDI program banks). Not on an audio thread.
void rememberBankCache(AM_SharedInstance& record, AM_Filesystem& filesystem);

// Any thread, the audio thread included (allocates nothing, takes no lock, logs nothing): asks the writer
// thread to write the record's files. A request already waiting for the same record covers this one (the
// writer copies the lists when it starts). Returns false when the request could not be filed.
bool requestWrite(AM_SharedInstance& record, const AM_FilesystemPtr& filesystem, const char* assignFile) noexcept;

// The assignment file's text `current` with this process's changes applied: the entries of `now` that `before`
// lacks are added and those of `before` that `now` lacks removed (before null: nothing was read); every other line
// stays. names gives the parameters' names for the added lines. beforeLines, when given, holds the line each
// assignment of before was read from, as the reader took it ("" where not known): a removed entry takes that line.
// Any thread but the audio thread.
std::string mergeAssignmentFile(const std::string& current, const AM_MidiTables* before, const AM_MidiTables& now,
                                const std::vector<AM_MidiParameterNames>& names,
                                const std::vector<std::string>* beforeLines = nullptr);

// Starts the writer thread unless it runs. Not on an audio thread.
void startWriter();

// Returns when every filed request has been written (requests filed while no writer runs are written here, on
// the calling thread). For shutdown paths and tests; not on an audio thread.
void waitUntilWritten();

} // namespace AM_MidiSupportFiles
