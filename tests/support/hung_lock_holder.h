#pragma once
// A process that hangs while it saves a shared file: a forked child takes the file's lock and keeps it until the
// test lets it go (release, or the holder's end).

#include "platform/file_lock.h"
#include "support/forked_processes.h"

#include <memory>
#include <string>

namespace forked
{

class HungLockHolder
{
public:
    // Forks the child, which takes the lock of path; locked() says whether it holds it.
    explicit HungLockHolder(const std::string& path)
        : lock(std::make_shared<platform::FileLock>()),
          child({[lock = lock, path] { return lock->lock(path) == 0; },
                 [this] {
                     hang.wait();
                     return true;
                 }},
                {&hang})
    {
        held = child.step() && child.start();
    }
    bool locked() const { return held; }
    // Lets the child go on: it ends and its lock with it. True when it ran well and ended normally.
    bool release()
    {
        hang.release();
        return child.answer() && child.join();
    }

private:
    Barrier hang;
    std::shared_ptr<platform::FileLock> lock;
    Child child;
    bool held = false;
};

} // namespace forked
