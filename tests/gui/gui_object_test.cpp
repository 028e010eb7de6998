/*
 * Checks the base GUI object on its own, without a real view manager: what construction puts into
 * the flag word and the id, how names are cut, and how searches and editable flags travel through
 * a tree. Objects are built with a null view manager except where the id test needs a non-null
 * one. The tree tests share a fixture of six named objects in which the root has both children and
 * a later sibling, so that the two directions can be told apart. The id allocator is a
 * process-wide hook, so the test that installs it also removes it.
 */
#include "gui/AM_GuiObject.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
AM_GuiObject* named(const char* text)
{
    // The object comes from plain new and is handed to a tree by appendChild or appendSibling; the
    // fixture keeps pointers and deletes through the root.
    auto* object = new AM_GuiObject(nullptr);
    object->setName(text);
    return object;
}

uint32_t nextId = 0;
uint32_t countingAllocator(AM_ViewMan*)
{
    // Counts before returning, so a start of 40 hands out 41 first. The id 0 stays free to mean
    // that none was given.
    return ++nextId;
}
} // namespace

TEST(GuiObject, ConstructionSetsGuiAndEditableBitsAndTakesIdFromViewManager)
{
    AM_GuiObject plain(nullptr);
    EXPECT_EQ(plain.getFlags(), 0x100400);
    EXPECT_STREQ(plain.getName(), "");
    EXPECT_EQ(plain.getObjectId(), 0u);
    EXPECT_TRUE(plain.isEditable());
    EXPECT_TRUE(plain.isMutable());

    int owner = 0;
    // The address of a local int serves as a non-null token. The allocator ignores its argument,
    // so nothing here may call through this pointer.
    auto* viewMan = reinterpret_cast<AM_ViewMan*>(&owner);
    nextId = 40;
    AM_GuiObject::setObjectIdAllocator(countingAllocator);
    AM_GuiObject first(viewMan);
    AM_GuiObject second(viewMan);
    AM_GuiObject orphan(nullptr); // no view manager: no id, the allocator is not asked
    AM_GuiObject::setObjectIdAllocator(nullptr);
    AM_GuiObject afterHookRemoved(viewMan);

    EXPECT_EQ(first.getObjectId(), 41u);
    EXPECT_EQ(second.getObjectId(), 42u);
    EXPECT_EQ(orphan.getObjectId(), 0u);
    EXPECT_EQ(afterHookRemoved.getObjectId(), 0u);
    EXPECT_EQ(first.getViewMan(), viewMan);
}

TEST(GuiObject, SetNameCutsTo31Characters)
{
    AM_GuiObject object(nullptr);
    const std::string forty(40, 'n');
    object.setName(forty.c_str());
    EXPECT_EQ(std::string(object.getName()), std::string(31, 'n'));

    // A multi-byte character that would straddle the cut is dropped whole.
    const std::string accented = std::string(30, 'a') + "\xC3\xA9"; // 30 + 2 bytes
    object.setName(accented.c_str());
    EXPECT_EQ(std::string(object.getName()), std::string(30, 'a'));

    object.setName(nullptr);
    EXPECT_STREQ(object.getName(), "");
}

// root (a) -> children b, c ; c -> child d ; root's later siblings e -> child f
class GuiTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = named("a");
        root->appendChild(named("b"));
        c = named("c");
        root->appendChild(c);
        c->appendChild(named("d"));
        e = named("e");
        root->appendSibling(e);
        e->appendChild(named("f"));
    }
    void TearDown() override { delete root; }

    AM_GuiObject* root = nullptr;
    AM_GuiObject* c = nullptr;
    AM_GuiObject* e = nullptr;
};

TEST_F(GuiTree, FindByNameSearchesDepthFirstIncludingLaterSiblings)
{
    EXPECT_EQ(root->findByName("a"), root);
    EXPECT_STREQ(root->findByName("d")->getName(), "d");
    // held by a descendant of a later sibling of the root
    ASSERT_NE(root->findByName("f"), nullptr);
    EXPECT_EQ(root->findByName("f")->getParent(), e);
    // a later sibling's search never looks back at earlier siblings
    EXPECT_EQ(e->findByName("a"), nullptr);
    EXPECT_EQ(root->findByName("x"), nullptr);
    EXPECT_EQ(root->findByName(nullptr), nullptr);

    // exact match only: a prefix is not a name
    c->setName("cc");
    EXPECT_EQ(root->findByName("c"), nullptr);
}

TEST_F(GuiTree, SetEditableReachesDescendantsAndOptionallySiblings)
{
    // With the last argument false, d changes although it lies two levels down, while the sibling
    // e and its child f keep their flags. In d's word bit 0x100000 gives way to 0x200000 and 0x400
    // stays.
    root->setEditable(false, true, false);
    EXPECT_FALSE(root->isEditable());
    EXPECT_FALSE(root->findByName("d")->isMutable());
    EXPECT_EQ(root->findByName("d")->getFlags(), 0x200400);
    EXPECT_TRUE(e->isEditable());
    EXPECT_TRUE(root->findByName("f")->isMutable());

    root->setEditable(true, false, false);
    EXPECT_EQ(root->findByName("d")->getFlags(), 0x100400);

    root->setEditable(false, true, true);
    EXPECT_FALSE(e->isMutable());
    EXPECT_FALSE(root->findByName("f")->isEditable());
}

TEST(GuiObject, FindKeywordStopsAtTheEmptyKeyword)
{
    const char list[][32] = {"off", "on", "auto", "", "hidden"};
    AM_GuiObject object(nullptr);
    // The result is the row index, and the comparison is case-sensitive: "off" gives 0, "auto"
    // gives 2, "On" gives -1.
    EXPECT_EQ(object.findKeyword(list, "off"), 0);
    EXPECT_EQ(object.findKeyword(list, "auto"), 2);
    EXPECT_EQ(object.findKeyword(list, "hidden"), -1); // after the end marker
    EXPECT_EQ(object.findKeyword(list, "On"), -1);
    EXPECT_EQ(object.findKeyword(nullptr, "on"), -1);
    EXPECT_EQ(object.findKeyword(list, nullptr), -1);
}

TEST(GuiObject, Message4LogsAndRequestReplyStillAnswers)
{
    LogCapture log;
    struct Recorder : AM_Object
    {
        Recorder() : AM_Object(nullptr) {}
        void receiveMessage(AM_Object*, int message, int value, void*) override
        {
            lastMessage = message;
            lastValue = value;
        }
        // Starting at -1 separates "no reply came" from a reply that carries 0.
        int lastMessage = -1;
        int lastValue = -1;
    } sender;

    AM_GuiObject object(nullptr);
    object.setName("knob1");
    object.receiveMessage(&sender, AM_Message_GuiDebug, 0, nullptr);
    EXPECT_TRUE(log.contains("knob1"));

    // The reply swaps the two numbers: the value 77 comes back as the message, and the request's
    // own code comes back as the value.
    object.receiveMessage(&sender, AM_Message_RequestReply, 77, nullptr);
    EXPECT_EQ(sender.lastMessage, 77);
    EXPECT_EQ(sender.lastValue, AM_Message_RequestReply);
}
