/*
 * Checks AM_UndoObject through a subclass whose overrides write their verb and name into one
 * shared journal, so the static group functions can be judged by the exact order in which they
 * visit records. The fixture builds a fresh tree for each test. The flag the group functions take
 * decides how far they go: true keeps to the given record and its children, false goes on to the
 * following siblings.
 */
#include "gui/AM_UndoObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Records every call in one shared journal; commit answers `changed`.
class Step : public AM_UndoObject
{
public:
    Step(const char* text, std::vector<std::string>& journal, bool changed = false)
        : AM_UndoObject(text), journal(journal), changed(changed)
    {
    }
    void prepare() override { journal.push_back(std::string("prepare ") + getName()); }
    bool commit() override
    {
        journal.push_back(std::string("commit ") + getName());
        return changed;
    }
    void undo() override { journal.push_back(std::string("undo ") + getName()); }
    void redo() override { journal.push_back(std::string("redo ") + getName()); }

private:
    // Held by reference: the vector must outlive the steps, which is why the fixture deletes the
    // list in TearDown, before its members go.
    std::vector<std::string>& journal;
    bool changed;
};

std::string joined(const std::vector<std::string>& journal)
{
    std::string all;
    for (const auto& line : journal)
        all += (all.empty() ? "" : ", ") + line;
    return all;
}
} // namespace

TEST(UndoObject, ConstructionAndBaseBehaviour)
{
    AM_UndoObject record("Change Parameter that is far too long to keep");
    // The first 31 characters survive; a longer text is cut, not refused.
    EXPECT_STREQ(record.getName(), "Change Parameter that is far to");
    EXPECT_TRUE(record.isApplied());
    EXPECT_EQ(record.getFlags(), 0x100400);
    EXPECT_EQ(record.getObjectId(), 0u);
    // The base commit reports no change, so a group of this single record answers false.
    EXPECT_FALSE(AM_UndoObject::commitGroup(&record, true));
}

// Undo list: group g1 (children a, b; a has child a1), then groups g2, g3.
class UndoList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g1 = new Step("g1", journal);
        auto* a = new Step("a", journal);
        g1->appendChild(a);
        // The one step that reports a change, two levels down, so commitGroup on g1 is true just
        // when the answer travels up through a.
        a->appendChild(new Step("a1", journal, true));
        g1->appendChild(new Step("b", journal));
        g2 = new Step("g2", journal);
        g3 = new Step("g3", journal);
        // Both calls go to g1, yet the tests expect g2 before g3: a sibling is added at the end of
        // the row.
        g1->appendSibling(g2);
        g1->appendSibling(g3);
    }
    void TearDown() override { delete g1; }

    std::vector<std::string> journal;
    Step* g1 = nullptr;
    Step* g2 = nullptr;
    Step* g3 = nullptr;
};

TEST_F(UndoList, GroupOperationsVisitRecordThenChildrenThenSiblings)
{
    AM_UndoObject::prepareGroup(g1, true);
    EXPECT_EQ(joined(journal), "prepare g1, prepare a, prepare a1, prepare b");

    journal.clear();
    AM_UndoObject::undoGroup(g1, false);
    EXPECT_EQ(joined(journal), "undo g1, undo a, undo a1, undo b, undo g2, undo g3");
    EXPECT_FALSE(g3->isApplied());
    // Step::undo writes to the journal without calling the base, so the cleared flag comes from
    // undoGroup, for nested records too.
    EXPECT_FALSE(static_cast<AM_UndoObject*>(g1->findByName("a1"))->isApplied());

    journal.clear();
    AM_UndoObject::redoGroup(g2, true);
    EXPECT_EQ(joined(journal), "redo g2");
    EXPECT_TRUE(g2->isApplied());
    EXPECT_FALSE(g3->isApplied());
}

TEST_F(UndoList, CommitGroupKeepsAGroupWhenAnyRecordChanged)
{
    // Only a1, deep inside g1, reports a change; every record is still asked.
    EXPECT_TRUE(AM_UndoObject::commitGroup(g1, true));
    EXPECT_EQ(joined(journal), "commit g1, commit a, commit a1, commit b");

    // g2 alone changed nothing: the group is dropped.
    EXPECT_FALSE(AM_UndoObject::commitGroup(g2, true));
    EXPECT_FALSE(AM_UndoObject::commitGroup(nullptr, false));
}

TEST_F(UndoList, FindLastAppliedAndFirstUnapplied)
{
    EXPECT_EQ(AM_UndoObject::findLastApplied(g1), g3);
    EXPECT_EQ(AM_UndoObject::findFirstUnapplied(g1), nullptr);

    // Undone from the end, as a user would: the border between applied and unapplied now lies
    // between g1 and g2.
    AM_UndoObject::undoGroup(g3, true);
    AM_UndoObject::undoGroup(g2, true);
    EXPECT_EQ(AM_UndoObject::findLastApplied(g1), g1);
    EXPECT_EQ(AM_UndoObject::findFirstUnapplied(g1), g2);

    AM_UndoObject::undoGroup(g1, true);
    EXPECT_EQ(AM_UndoObject::findLastApplied(g1), nullptr);
    EXPECT_EQ(AM_UndoObject::findFirstUnapplied(g1), g1);
    EXPECT_EQ(AM_UndoObject::findLastApplied(nullptr), nullptr);
}
