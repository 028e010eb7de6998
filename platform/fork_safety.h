#pragma once
// Process-wide locks across fork. A forked child has one thread, the one that forked: a lock another thread of the
// parent held stays held in the child for ever, and a condition variable another thread waited on keeps that
// waiter in its count, so that destroying it (at exit, at dlclose) waits for ever. So the child gets the lock, and
// any condition variable that goes with it, new: made over the parent's copy, never destroyed. For a lock that
// guards what threads change (lists, queues, the log's state), the fork first waits until no other thread holds
// it, so that what it guards is whole in the child; such a lock is held only for a few steps on memory: never while
// its holder waits for anything (another lock, a write that may block, a file's lock), or the fork would wait with
// it, or for a thread that waits for a lock the fork took. A lock that may be held for long or while another is
// taken (a file written under it, a message handled, a look-up the log makes) is only made anew.
//
// Registered once per lock, never while a making that a handler could reach is under way: a fork between a
// registration and the end of that making would leave the making "in progress" in the child for ever, and a handler
// that reaches the object through its accessor would wait there inside fork() itself (the child never returns from
// fork(), so it can neither _exit nor exec); a prepare handler would make the fork wait for the making. So one of:
// - from the made-at-load function of its file (platform/made_at_load.h), after the accessor that makes it
//   returned (the usual form);
// - from the object's own constructor, when the handlers reach the object only through a pointer the accessor
//   publishes once the making returned (null before: a fork during the making runs them on nothing), never through
//   the accessor (platform/pending_writes.cpp);
// - for a lock that is constant-initialised (constinit, at namespace scope: no making at run time and no guard a
//   fork could find in progress), from the constructor of a namespace-scope helper object of its file
//   (platform/notices.cpp, the debug log in foundation/AM_Debug.cpp).
// Registered so, a handler only ever meets a made object: a fork before the registration runs no handler of it.
// The object lives until exit, or until the library's unload, which takes its handlers with it.

#include <mutex>
#include <new>

#include <pthread.h>

namespace platform
{

// Makes object anew in a forked child, over the parent's copy and without destroying it.
template <typename T>
void renewInChild(T& object)
{
    ::new (static_cast<void*>(&object)) T();
}

// For the mutex get() returns, a lock that guards what threads change: the fork takes it, the parent lets it go,
// the child makes it anew.
template <std::mutex& (*get)()>
void guardAcrossFork()
{
    ::pthread_atfork([] { get().lock(); }, [] { get().unlock(); }, [] { renewInChild(get()); });
}

// For the lock get() returns (of any kind), a lock of settings made once, or one that may be taken while another
// lock is held or be held for long (a file written under it, a message handled): the child makes it anew.
template <auto get>
void renewAcrossFork()
{
    ::pthread_atfork(nullptr, nullptr, [] { renewInChild(get()); });
}

} // namespace platform
