#pragma once
// What a host stub recorded of the settings a plug-in changed itself: the log of edits ("begin <id>", the value,
// "end <id>", or "automate <id> <value>") and the told (id, value) pairs in order.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// How each value is told: as one edit of the host's (begin, the value, end: VST3), or as an automated value alone,
// without a gesture around it (VST 2.4).
enum class ToldAs { Edit, Value };

// Each told once, as `as` says, and the told ones exactly those whose value the host sees changed from `before` to
// `after`, with the values `after` holds; after them, the host was told that its project changed (`marks` such
// calls, the last with `editsBeforeMark` entries in the log). Answers how many were told.
template <class Id, class Value>
size_t expectEachChangeToldOnce(ToldAs as, const std::vector<std::string>& log,
                                const std::vector<std::pair<Id, Value>>& told, const std::map<Id, Value>& before,
                                const std::map<Id, Value>& after, int marks, size_t editsBeforeMark)
{
    std::map<Id, Value> changed;
    for (const auto& [id, value] : after)
        if (before.count(id) == 0 || before.at(id) != value)
            changed[id] = value;
    const size_t entries = as == ToldAs::Edit ? 3 : 1;
    std::map<Id, Value> once;
    EXPECT_EQ(log.size(), entries * told.size());
    for (size_t k = 0; k < told.size() && entries * k + entries - 1 < log.size(); ++k) {
        const auto& [id, value] = told[k];
        const std::string number = std::to_string(id);
        if (as == ToldAs::Edit) {
            EXPECT_EQ(log[3 * k], "begin " + number);
            EXPECT_EQ(log[3 * k + 2], "end " + number);
        } else {
            EXPECT_EQ(log[k].rfind("automate " + number + " ", 0), 0u) << log[k];
        }
        EXPECT_TRUE(once.emplace(id, value).second) << "told twice: " << id;
    }
    EXPECT_EQ(once, changed);
    EXPECT_GT(marks, 0);
    EXPECT_EQ(editsBeforeMark, log.size()) << "the host is told of the change after the values";
    return once.size();
}
