#include "platform/notices.h"

#include "platform/fork_safety.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace platform
{

namespace
{

struct NoticeQueue
{
    NoticeQueue();
    std::mutex mutex;
    std::deque<Notice> notices;
};

NoticeQueue& queue()
{
    static NoticeQueue q;
    return q;
}

std::mutex& queueMutex() { return queue().mutex; }

NoticeQueue::NoticeQueue() { guardAcrossFork<&queueMutex>(); }

std::atomic<int> readers{0};

} // namespace

void postNotice(std::string title, std::string text)
{
    NoticeQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    if (q.notices.size() >= kMaxNotices)
        q.notices.pop_front();
    q.notices.push_back(Notice{std::move(title), std::move(text)});
}

std::vector<Notice> takeNotices()
{
    NoticeQueue& q = queue();
    std::lock_guard<std::mutex> lock(q.mutex);
    std::vector<Notice> out(q.notices.begin(), q.notices.end());
    q.notices.clear();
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
