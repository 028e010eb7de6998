#pragma once
// Saves of shared user files (tags, UI preferences, the MIDI files) that could not take the file's lock in time:
// another process kept it (a hung host), or its own save was slow (a slow disk). Such a save keeps its changes
// here instead of dropping them, and one thread of the library tries it again, merged with the file as it is then,
// until it goes through. The host's thread is never held up by it: while any save waits here, further saves of the
// process take the lock without waiting and join the list (so a close waits for a busy lock once at most).
//
// The process waits for other processes' locks kFileLockWaitMs in all: once a wait ends with the lock still busy
// (a hung process keeps it), no later wait lasts past the end of that one, until the process takes a lock it could
// wait for or every kept save is written. So a close, and the unload after it, wait for busy locks once at most.
//
// The thread starts with the first kept save and then waits for work; it touches files only. When the library is
// unloaded (or the process exits normally) it tries what is left once more, waiting for the locks no longer than
// the rule above allows (kFileLockWaitMs when no wait ended busy), and each save it then gives up reports itself
// (endPendingWrites).
// A forked child forgets the parent's list and thread (platform/fork_safety.h).

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace platform
{

// One kept save. Called with lastTry false, it takes its lock without waiting and answers kFileLockBusy to be
// kept; any other answer removes it from the list (0: written; an error: reported by the save itself). With lastTry
// true (the library is going away) a busy lock is a failure that the save reports.
using PendingWrite = std::function<int(bool lastTry)>;

// Keeps write under key (the path of the file it saves), in place of a save kept under the same key, and has the
// thread try it soon.
void deferWrite(const std::string& key, PendingWrite write);
// Gives every kept save its last try now (lastTry true; the thread waits for the locks no longer than the rules
// above allow) and ends the thread; a save kept from then on is tried at once, as its last try. Runs by itself when
// the library is unloaded, before any of its static objects is destroyed. At the exit of the process static
// objects go in the reverse order of their making, so each static object that kept saves use (their lists, the
// records they write) calls it first in its destructor: whichever of them goes first, the saves have their last
// try while everything they use is there. Called again, it does nothing.
void endPendingWrites();
// Whether a save is kept under key.
bool isWritePending(const std::string& key);
// Whether any save is kept (or being tried).
bool hasPendingWrites();
// True on the thread that tries the kept saves.
bool onPendingWriteThread();
// Waits until no save is kept, at most timeoutMs; true when none is left. For shutdown paths and tests.
bool waitForPendingWrites(int timeoutMs);

// FileLock::lock tells of each lock it could wait for: when it begins to wait for it (the lock is busy), and at
// the end of the wait it had whether the lock was still busy.
void noteLockWaitBegins();
void noteLockWaitEnds(std::chrono::steady_clock::time_point end, bool stayedBusy);
// The end of the waits for busy locks left to the process (see above); nullopt when a whole wait is left.
std::optional<std::chrono::steady_clock::time_point> endOfLockWaits();
// The waits for other processes' locks the process began: FileLock::lock's, and the last try's when the library
// goes. For tests.
int lockWaitsForTesting();

} // namespace platform
