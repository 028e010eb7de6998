#pragma once
// What a host stub recorded of the settings a plug-in changed itself: the log of edits ("begin <id>", the value,
// "end <id>") and the told (id, value) pairs in order.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

// Each told as one edit (begin, the value, end), once, and the told ones exactly those whose value the host sees
// changed from `before` to `after`, with the values `after` holds; after the edits, the host was told that its
// project changed (`marks` such calls, the last with `editsBeforeMark` entries in the log). Answers how many were
// told.
template <class Id, class Value>
size_t expectEachChangeToldOnceAsAnEdit(const std::vector<std::string>& log,
                                        const std::vector<std::pair<Id, Value>>& told,
                                        const std::map<Id, Value>& before, const std::map<Id, Value>& after,
                                        int marks, size_t editsBeforeMark)
{
    std::map<Id, Value> changed;
    for (const auto& [id, value] : after)
        if (before.count(id) == 0 || before.at(id) != value)
            changed[id] = value;
    std::map<Id, Value> once;
    EXPECT_EQ(log.size(), 3 * told.size());
    for (size_t k = 0; k < told.size() && 3 * k + 2 < log.size(); ++k) {
        const auto& [id, value] = told[k];
        EXPECT_EQ(log[3 * k], "begin " + std::to_string(id));
        EXPECT_EQ(log[3 * k + 2], "end " + std::to_string(id));
        EXPECT_TRUE(once.emplace(id, value).second) << "told twice: " << id;
    }
    EXPECT_EQ(once, changed);
    EXPECT_GT(marks, 0);
    EXPECT_EQ(editsBeforeMark, log.size()) << "the host is told of the change after the edits";
    return once.size();
}
