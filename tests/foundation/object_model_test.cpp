/*
 * Checks how objects register with a host, how a message sent by one object is spread to the
 * others, and how tree nodes are linked, moved and destroyed. In the host tests, recorders join a
 * host, one of them sends, and the test reads what the others noted. The tree tests edit a chain
 * of siblings and read it back as a string of letters. Nodes are host objects too, so linking a
 * node can also change the host it belongs to.
 */
#include "foundation/AM_Object.h"

#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <pthread.h>
#include <string>
#include <vector>

namespace
{

struct Received
{
    AM_Object* sender;
    int message;
    int value;
    void* data;
};

// Records every message it gets and passes it on to the default handling.
class Recorder : public AM_Object
{
public:
    // The base constructor has already entered the object in the default host. setHost moves it to
    // onHost, or leaves it without a host when that is null.
    Recorder(AM_ObjectHost* onHost, int32_t withFlags)
    {
        flags = withFlags;
        setHost(onHost); // re-added, so the host stores these flags
    }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override
    {
        // Noted before the default handling runs, because that handling may itself send a message,
        // such as a reply.
        got.push_back({sender, message, value, data});
        AM_Object::receiveMessage(sender, message, value, data);
    }
    std::vector<Received> got;
};

} // namespace

TEST(ObjectHost, GrowsByTenWhenTheLastSlotWouldBeFilled)
{
    AM_ObjectHost host(3);
    LogCapture log;
    Recorder a(&host, 0);
    Recorder b(&host, 0);
    EXPECT_EQ(log.collected(), "");
    EXPECT_EQ(host.getCapacity(), 3);

    testing::internal::CaptureStdout();
    // Two of three slots are taken, and the third object would fill the last one. The host
    // therefore grows first, to 3 + 10 = 13, and reports the old size in the log, not on stdout.
    Recorder c(&host, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(log.collected(), "Number of Objects exceeded 3. Please increase initial size in AM_Host!\n");
    EXPECT_EQ(host.getCapacity(), 13);
    ASSERT_EQ(host.getCount(), 3);
    EXPECT_EQ(host.getEntry(0).object, &a);
    EXPECT_EQ(host.getEntry(2).object, &c);
    EXPECT_STREQ(host.getName(), "ObjectHost");
}

TEST(ObjectHost, RemovalMovesTheLastEntryIntoThePlace)
{
    AM_ObjectHost host(10);
    Recorder first(&host, 0), second(&host, 0), third(&host, 0);
    // The entries are first, second, third. Taking out index 0 puts third, the last one, there and
    // leaves second at index 1, so a removal does not keep the order of registration.
    first.setHost(nullptr);
    ASSERT_EQ(host.getCount(), 2);
    EXPECT_EQ(host.getEntry(0).object, &third);
    EXPECT_EQ(host.getEntry(1).object, &second);
    EXPECT_EQ(first.getHost(), nullptr);

    // Removing an object that is not registered only clears its link.
    Recorder stranger(nullptr, 0);
    host.removeObject(&stranger);
    EXPECT_EQ(host.getCount(), 2);
    EXPECT_EQ(stranger.getHost(), nullptr);
}

TEST(ObjectHost, BroadcastReachesObjectsSharingAMaskBit)
{
    AM_ObjectHost host(10);
    Recorder sender(&host, 2);
    Recorder f0(&host, 0), f2(&host, 2), f3(&host, 3), f4(&host, 4);
    int payload = 0;

    struct Case
    {
        int32_t mask;
        bool reaches0, reaches2, reaches3, reaches4;
    };
    // Mask 0 reaches everyone but the sender; any other mask needs a bit in common with the stored
    // flags. Mask 2 reaches flags 2 and 3 (3 & 2 = 2) but not 4 or 0, and mask 1 reaches only
    // flags 3. The sender has flags 2 itself, so mask 2 also shows that it is skipped.
    for (const Case& c : {Case{2, false, true, true, false}, Case{0, true, true, true, true},
                          Case{4, false, false, false, true}, Case{1, false, false, true, false}})
    {
        for (Recorder* r : {&sender, &f0, &f2, &f3, &f4})
            r->got.clear();
        sender.sendMessage(c.mask, 42, 7, &payload);
        EXPECT_TRUE(sender.got.empty()) << "mask " << c.mask;
        EXPECT_EQ(f0.got.size(), c.reaches0 ? 1u : 0u) << "mask " << c.mask;
        EXPECT_EQ(f2.got.size(), c.reaches2 ? 1u : 0u) << "mask " << c.mask;
        EXPECT_EQ(f3.got.size(), c.reaches3 ? 1u : 0u) << "mask " << c.mask;
        EXPECT_EQ(f4.got.size(), c.reaches4 ? 1u : 0u) << "mask " << c.mask;
    }
    // The last case used mask 1, which misses flags 2, so the entry examined below can only come
    // from the next send.
    ASSERT_EQ(f2.got.size(), 0u);
    sender.sendMessage(2, 42, 7, &payload);
    ASSERT_EQ(f2.got.size(), 1u);
    EXPECT_EQ(f2.got[0].sender, &sender);
    EXPECT_EQ(f2.got[0].message, 42);
    EXPECT_EQ(f2.got[0].value, 7);
    EXPECT_EQ(f2.got[0].data, &payload);
}

TEST(ObjectHost, MaskIsTheFlagsWordWhenTheObjectWasAdded)
{
    AM_ObjectHost host(10);
    Recorder sender(&host, 0), late(&host, 0);
    // Changes the object's own word only. The host still holds the 0 from registration, and 0 & 2
    // matches nothing.
    late.setFlags(2);
    sender.sendMessage(2, 42, 0, nullptr);
    EXPECT_TRUE(late.got.empty());

    late.setHost(&host); // added again: the host now stores mask 2
    sender.sendMessage(2, 42, 0, nullptr);
    EXPECT_EQ(late.got.size(), 1u);
}

TEST(ObjectHost, RequestReplyAnswersTheSenderAlone)
{
    AM_ObjectHost host(10);
    Recorder a(&host, 0), b(&host, 2), c(&host, 0);
    int payload = 0;
    // The default handling in b sends the request back with message and value swapped: 15 arrives
    // as the message and the request code as the value. Since a and c both have flags 0, a reply
    // sent as a broadcast that reached a would have reached c as well.
    a.sendMessage(2, AM_Message_RequestReply, 15, &payload);
    ASSERT_EQ(a.got.size(), 1u);
    EXPECT_EQ(a.got[0].sender, &b);
    EXPECT_EQ(a.got[0].message, 15);
    EXPECT_EQ(a.got[0].value, AM_Message_RequestReply);
    EXPECT_EQ(a.got[0].data, &payload);
    EXPECT_TRUE(c.got.empty());
}

TEST(ObjectHost, ReceiversMayRegisterAndRemoveDuringABroadcast)
{
    AM_ObjectHost host(3); // small, so registering from inside the walk also grows the array
    struct Spawner : Recorder
    {
        using Recorder::Recorder;
        void receiveMessage(AM_Object* sender, int message, int value, void* data) override
        {
            Recorder::receiveMessage(sender, message, value, data);
            // Only the first message creates a child, so the second broadcast adds no further
            // object and the final count stays predictable.
            if (!child)
                child = std::make_unique<Recorder>(getHost(), 0);
        }
        std::unique_ptr<Recorder> child;
    };
    struct Leaver : Recorder
    {
        using Recorder::Recorder;
        void receiveMessage(AM_Object* sender, int message, int value, void* data) override
        {
            Recorder::receiveMessage(sender, message, value, data);
            // Leaves the host while the host is still walking its entries to deliver this very
            // message.
            setHost(nullptr);
        }
    };
    LogCapture log; // the host grows on the way
    Recorder sender(&host, 0);
    Spawner spawner(&host, 0);
    // The sender is at index 0 and the spawner at 1. The child takes index 2 during the walk,
    // which makes the host of capacity 3 grow at that moment.
    sender.sendMessage(0, 42, 0, nullptr);
    ASSERT_TRUE(spawner.child);
    // The new object landed behind the current position, so the same broadcast reached it.
    EXPECT_EQ(spawner.child->got.size(), 1u);

    // Takes index 3, the last, so its removal moves no other entry and the count falls from four
    // back to three.
    Leaver leaver(&host, 0);
    sender.sendMessage(0, 43, 0, nullptr);
    EXPECT_EQ(leaver.got.size(), 1u);
    EXPECT_EQ(leaver.getHost(), nullptr);
    EXPECT_EQ(spawner.child->got.size(), 2u);
    EXPECT_EQ(host.getCount(), 3);
}

TEST(ObjectHost, DestroyedHostTellsEveryObjectAndLeavesNoLink)
{
    auto host = std::make_unique<AM_ObjectHost>(10);
    // Kept for comparing addresses only; after the reset it must not be dereferenced.
    AM_ObjectHost* const hostAddress = host.get();
    Recorder a(host.get(), 0), b(host.get(), 2);
    host.reset();
    for (Recorder* r : {&a, &b})
    {
        ASSERT_EQ(r->got.size(), 1u);
        EXPECT_EQ(r->got[0].sender, nullptr);
        EXPECT_EQ(r->got[0].message, AM_Message_HostDeleted);
        EXPECT_EQ(r->got[0].value, 0);
        EXPECT_EQ(r->got[0].data, hostAddress);
        EXPECT_EQ(r->getHost(), nullptr);
    }
    a.sendMessage(0, 42, 0, nullptr); // no host: nothing happens
}

TEST(ObjectHost, CopiedObjectStartsWithoutAHost)
{
    auto host = std::make_unique<AM_ObjectHost>(10);
    auto original = std::make_unique<Recorder>(host.get(), 6);
    // Copies just the AM_Object part of the recorder. The flags come along but the registration
    // does not, so the host still counts one object.
    AM_Object copy(*original);
    EXPECT_EQ(copy.getHost(), nullptr);
    EXPECT_EQ(copy.getFlags(), 6);
    EXPECT_EQ(host->getCount(), 1);
    original.reset();
    host.reset(); // the copy's destruction must not reach the freed host (AddressSanitizer watches)
}

TEST(ObjectHost, DefaultHostTakesNewObjects)
{
    AM_ObjectHost* defaultHost = AM_ObjectHost::getDefaultHost();
    EXPECT_EQ(defaultHost, AM_ObjectHost::getDefaultHost());
    EXPECT_STREQ(defaultHost->getName(), "ObjectHost");
    // A lower bound, because the default host is shared by the whole process and may have grown
    // already.
    EXPECT_GE(defaultHost->getCapacity(), 5000);
    AM_Object object;
    EXPECT_EQ(object.getHost(), defaultHost);
    AM_Tree node;
    EXPECT_EQ(node.getHost(), defaultHost);
    EXPECT_STREQ(object.getName(), "Object");
    EXPECT_STREQ(node.getName(), "Tree Object");
}

// ---------------------------------------------------------------------------------------------------------------

namespace
{

struct Node : AM_Tree
{
    explicit Node(char name)
        : id(name)
    {
    }
    char id;
};

// The sibling chain containing node, first to last; also checks that the backward links agree.
std::string order(AM_Tree* node)
{
    // Any node of the chain will do as a start, but it must not be null, and each node must be a
    // Node for the casts below.
    AM_Tree* first = node;
    while (first->getPrevSibling())
        first = first->getPrevSibling();
    std::string forward;
    AM_Tree* last = nullptr;
    for (AM_Tree* n = first; n; n = n->getNextSibling())
    {
        forward += static_cast<Node*>(n)->id;
        last = n;
    }
    std::string backward;
    // Walks from the last node back and inserts at the front, so the result reads in the same
    // direction as forward and equals it when both sets of links agree.
    for (AM_Tree* n = last; n; n = n->getPrevSibling())
        backward.insert(backward.begin(), static_cast<Node*>(n)->id);
    EXPECT_EQ(forward, backward) << "previous links disagree";
    return forward;
}

// A parent with children A B C D; the parent owns them.
struct Family
{
    Family()
    {
        // A std::string, because looping over the bare literal would also yield its closing zero
        // and make a fifth child.
        for (char c : std::string("ABCD"))
        {
            Node* n = new Node(c);
            parent->appendChild(n);
            kids.push_back(n);
        }
    }
    // Deletes the children still linked to the parent. The pointers in kids own nothing, so a test
    // that unlinks a node has to delete it itself.
    ~Family() { delete parent; }
    Node* parent = new Node('P');
    std::vector<Node*> kids;
};

} // namespace

TEST(Tree, LinkEditsGiveTheExpectedOrders)
{
    struct Case
    {
        const char* name;
        // k keeps the starting places, k[0] = A to k[3] = D, however the links change.
        void (*edit)(std::vector<Node*>& k);
        const char* expected;
        char firstChild;
    };
    const Case cases[] = {
        {"moveToFirst C", [](std::vector<Node*>& k) { k[2]->moveToFirst(); }, "CABD", 'C'},
        {"moveToLast B", [](std::vector<Node*>& k) { k[1]->moveToLast(); }, "ACDB", 'A'},
        {"D insertBefore A", [](std::vector<Node*>& k) { k[3]->insertBefore(k[0]); }, "DABC", 'D'},
        {"A insertAfter C", [](std::vector<Node*>& k) { k[0]->insertAfter(k[2]); }, "BCAD", 'B'},
        {"moveToFirst A", [](std::vector<Node*>& k) { k[0]->moveToFirst(); }, "ABCD", 'A'},
        {"moveToLast D", [](std::vector<Node*>& k) { k[3]->moveToLast(); }, "ABCD", 'A'},
    };
    for (const Case& c : cases)
    {
        Family f;
        c.edit(f.kids);
        EXPECT_EQ(order(f.parent->getFirstChild()), c.expected) << c.name;
        // Checked apart from the order, because order() first walks back to the start of the chain
        // and would hide a parent still pointing at the old first child.
        EXPECT_EQ(static_cast<Node*>(f.parent->getFirstChild())->id, c.firstChild) << c.name;
        for (Node* k : f.kids)
            EXPECT_EQ(k->getParent(), f.parent) << c.name;
    }
}

TEST(Tree, UnlinkJoinsTheNeighboursAndKeepsTheChildren)
{
    Family f;
    Node* grandchild = new Node('g');
    f.kids[0]->appendChild(grandchild);
    // A leaves with its own child g still attached; B becomes the first child and three children
    // remain.
    f.kids[0]->unlink();
    EXPECT_EQ(f.parent->getFirstChild(), f.kids[1]);
    EXPECT_EQ(order(f.kids[1]), "BCD");
    EXPECT_EQ(f.parent->getNumChildren(), 3);
    EXPECT_EQ(f.kids[0]->getParent(), nullptr);
    EXPECT_EQ(f.kids[0]->getNextSibling(), nullptr);
    EXPECT_EQ(f.kids[0]->getFirstChild(), grandchild);
    delete f.kids[0];
}

TEST(Tree, AppendingGivesTheNewNodeTheHost)
{
    AM_ObjectHost host(10);
    Node* root = new Node('R');
    root->setHost(&host);
    Node* child = new Node('c');
    Node* sibling = new Node('s');
    // Both new nodes start in the default host and move to the root's host when linked, which
    // gives the count of three.
    root->appendChild(child);
    child->appendSibling(sibling);
    EXPECT_EQ(child->getHost(), &host);
    EXPECT_EQ(sibling->getHost(), &host);
    EXPECT_EQ(sibling->getParent(), root);
    EXPECT_EQ(root->getNumChildren(), 2);
    EXPECT_EQ(host.getCount(), 3);
    delete root;
    EXPECT_EQ(host.getCount(), 0);
}

TEST(Tree, SetHostMovesTheSubtreeAndLaterSiblingsOnly)
{
    AM_ObjectHost host(10);
    // Declared after the host, so the nodes are destroyed first, while their host still exists.
    Family f;
    Node* grandchild = new Node('g');
    f.kids[1]->appendChild(grandchild);
    f.kids[1]->setHost(&host);
    AM_ObjectHost* defaultHost = AM_ObjectHost::getDefaultHost();
    EXPECT_EQ(f.kids[0]->getHost(), defaultHost);
    EXPECT_EQ(f.kids[1]->getHost(), &host);
    EXPECT_EQ(grandchild->getHost(), &host);
    EXPECT_EQ(f.kids[2]->getHost(), &host);
    EXPECT_EQ(f.kids[3]->getHost(), &host);
    EXPECT_EQ(f.parent->getHost(), defaultHost);
}

TEST(Tree, DestroysALongSiblingChainWithoutRecursion)
{
    constexpr int kSiblings = 100000;
    Node* root = new Node('R');
    root->setHost(nullptr);
    Node* first = new Node('a');
    first->setHost(nullptr);
    root->appendChild(first);
    AM_Tree* last = first;
    for (int i = 1; i < kSiblings; ++i)
    {
        Node* n = new Node('x');
        n->setHost(nullptr); // kept out of the default host, so the test measures the tree alone
        // Linking behind the remembered last node avoids a search for the end of the chain at each
        // of the 100000 steps.
        n->insertAfter(last);
        last = n;
    }
    EXPECT_EQ(root->getNumChildren(), kSiblings);

    // Destroyed on a thread with a small stack, which a recursive walk down the chain would overflow.
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    // One MiB for 100000 siblings leaves about ten bytes for each, far less than a nested call
    // needs.
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 1 << 20), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* tree) -> void* {
                      // The pointer went in as a Node, so it is cast back to exactly that type
                      // before the delete.
                      delete static_cast<Node*>(tree);
                      return nullptr;
                  },
                  root),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}
