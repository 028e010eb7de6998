#include "platform/notices.h"

#include "platform/fork_safety.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace platform
{

namespace
{

struct StoredNotice
{
    char title[kMaxNoticeTitleBytes];
    char text[kMaxNoticeTextBytes];
};

// Constant-initialised, without a destructor (see the header).
constinit std::mutex queueLock;
constinit StoredNotice stored[kMaxNotices] = {};
constinit size_t oldest = 0; // under queueLock
constinit size_t count = 0;  // under queueLock

std::mutex& queueMutex() { return queueLock; }

// A forked child finds the queue whole and its lock free (platform/fork_safety.h).
struct QueueAcrossFork
{
    QueueAcrossFork() { guardAcrossFork<&queueMutex>(); }
} queueAcrossFork;

// Copies text into out (capacity bytes, terminated), cut before a character that would not fit whole.
void store(char* out, size_t capacity, const std::string& text)
{
    size_t length = text.size() < capacity ? text.size() : capacity - 1;
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    std::memcpy(out, text.data(), length);
    out[length] = 0;
}

std::atomic<int> readers{0};

} // namespace

void postNotice(std::string title, std::string text)
{
    std::lock_guard<std::mutex> lock(queueLock);
    if (count == kMaxNotices)
    {
        oldest = (oldest + 1) % kMaxNotices;
        --count;
    }
    StoredNotice& slot = stored[(oldest + count) % kMaxNotices];
    store(slot.title, sizeof slot.title, title);
    store(slot.text, sizeof slot.text, text);
    ++count;
}

std::vector<Notice> takeNotices()
{
    std::vector<Notice> out;
    std::lock_guard<std::mutex> lock(queueLock);
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        const StoredNotice& slot = stored[(oldest + i) % kMaxNotices];
        out.push_back(Notice{slot.title, slot.text});
    }
    oldest = 0;
    count = 0;
    return out;
}

void addNoticeReader()
{
    readers.fetch_add(1);
}

void removeNoticeReader()
{
    readers.fetch_sub(1);
}

int noticeReaderCount()
{
    return readers.load();
}

} // namespace platform
