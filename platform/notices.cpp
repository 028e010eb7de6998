#include "platform/notices.h"

#include <deque>
#include <mutex>

namespace platform
{

namespace
{

struct NoticeQueue
{
    std::mutex mutex;
    std::deque<Notice> notices;
};

NoticeQueue& queue()
{
    static NoticeQueue q;
    return q;
}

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

} // namespace platform
