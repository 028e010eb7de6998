#pragma once
// Notices for the user that stand in for modal message boxes: posting never blocks and never shows anything
// itself; the editor, when one is open, takes the queued notices and shows them. The queue keeps the latest
// kMaxNotices notices (older ones are dropped). Thread-safe.
//
// The queue lives in static storage and is never destroyed, and it holds no heap memory: a notice may be posted at
// any time, also by the last try of a kept save or by a static destructor while the library is unloaded or the
// process exits, and an unloaded library leaves nothing behind. A notice keeps at most kMaxNoticeTitleBytes - 1
// bytes of its title and kMaxNoticeTextBytes - 1 of its text (cut between two characters).

#include <cstddef>
#include <string>
#include <vector>

namespace platform
{

struct Notice
{
    std::string title;
    std::string text;
};

constexpr size_t kMaxNotices = 16;
constexpr size_t kMaxNoticeTitleBytes = 256;
constexpr size_t kMaxNoticeTextBytes = 4096;

void postNotice(std::string title, std::string text);
// Hands out the queued notices, oldest first, and empties the queue.
std::vector<Notice> takeNotices();

// The editors that show the queued notices count themselves while their window is open: with none, a notice waits
// for the next editor of the process, which may never come.
void addNoticeReader();
void removeNoticeReader();
int noticeReaderCount();

} // namespace platform
