#pragma once
// Object model: every long-lived framework object derives from AM_Object, belongs to one AM_ObjectHost and
// talks to the other objects of that host through numbered broadcast messages. AM_Tree adds parent, sibling and
// child links and is the base of the engine's module tree and the editor's control tree.
//
// Threads: a host is built and broadcast on the thread that owns it and takes no lock, except the process-wide
// default host, which every object joins at construction and which therefore guards its list with a recursive
// mutex (re-entrant for registration and removal from inside a receiver). A forked child finds that mutex free.

#include <cstdint>
#include <memory>
#include <mutex>

class AM_ObjectHost;

// The one numbering of broadcast messages. The object model defines 0 and 19; the engine and the GUI define
// their own numbers as further constants of type int.
enum AM_MessageType : int
{
    AM_Message_HostDeleted = 0,   // sent by a host's destructor: sender NULL, value 0, data = the host
    AM_Message_RequestReply = 19, // value = the answer number; the receiver answers the sender alone
};

class AM_Object
{
public:
    // Flags 0, registered with the default host.
    AM_Object();
    // Registered with the given host; NULL means the default host.
    explicit AM_Object(AM_ObjectHost* host);
    // A copy takes the flags but starts with no host: it was never registered, so it never calls into a host.
    AM_Object(const AM_Object& other);
    // Assignment copies the flags; each object keeps its own host registration.
    AM_Object& operator=(const AM_Object& other);

    // Removes the object from its host, when it has one.
    virtual ~AM_Object();
    // Leaves the current host (if any) and joins the new one; NULL leaves the object without a host.
    virtual void setHost(AM_ObjectHost* host);
    // Broadcasts through the host (this object as sender); without a host nothing happens.
    virtual void sendMessage(int32_t mask, int message, int value, void* data);
    // Default receiver that every override passes unhandled messages to: 0 clears the host link, 19 answers
    // the sender with (this, value, 19, data); everything else is ignored.
    virtual void receiveMessage(AM_Object* sender, int message, int value, void* data);
    virtual const char* getName() const;

    AM_ObjectHost* getHost() const { return host; }
    int32_t getFlags() const { return flags; }
    // A host keeps the mask it read when the object was added: a change reaches it only when re-added.
    void setFlags(int32_t newFlags) { flags = newFlags; }

    // The object's categories (AM_ObjectFlags bits); subclasses set them in their constructors.
    int32_t flags = 0;

protected:
    AM_ObjectHost* host = nullptr;

    friend class AM_ObjectHost;
};

class AM_Tree : public AM_Object
{
public:
    // An object on the default host with all links NULL.
    AM_Tree();
    // Destroys the first child and every later sibling (siblings in a loop, so a long chain cannot exhaust the
    // stack). Does not unlink the node from its parent or previous sibling: unlink first when deleting from
    // the middle of a tree.
    ~AM_Tree() override;

    // Moves this node, its subtree and all later siblings to the host; nothing when already on that host.
    void setHost(AM_ObjectHost* host) override;
    const char* getName() const override;
    // Links node after the last node of this sibling chain (same parent) and gives it the chain's host.
    virtual void appendSibling(AM_Tree* node);
    // Makes node the first child, or appends it to the children's chain.
    virtual void appendChild(AM_Tree* node);
    virtual int getNumChildren();

    // Link helpers; none of them changes hosts.
    void unlink();
    void insertAfter(AM_Tree* other);
    void insertBefore(AM_Tree* other);
    void moveToFirst();
    void moveToLast();

    AM_Tree* getPrevSibling() const { return previousSibling; }
    AM_Tree* getNextSibling() const { return nextSibling; }
    AM_Tree* getParent() const { return parent; }
    AM_Tree* getFirstChild() const { return firstChild; }

protected:
    AM_Tree* previousSibling = nullptr;
    AM_Tree* nextSibling = nullptr; // owned
    AM_Tree* parent = nullptr;
    AM_Tree* firstChild = nullptr; // owned
};

struct AM_ObjectHostEntry
{
    AM_Object* object;
    int32_t mask; // the object's flags when it was added
};

class AM_ObjectHost
{
public:
    explicit AM_ObjectHost(int capacity);
    AM_ObjectHost(const AM_ObjectHost&) = delete;
    AM_ObjectHost& operator=(const AM_ObjectHost&) = delete;

    // Sends message 0 (sender NULL, data = this host) to every registered object in entry order and clears
    // their host links; the objects are not deleted.
    virtual ~AM_ObjectHost();
    // Appends {object, object's current flags}; grows by 10 entries (with a note on standard output) when
    // count >= capacity - 1. Never fails.
    virtual void addObject(AM_Object* object);
    // Replaces the object's first entry by the last one; clears the object's host link in any case.
    virtual void removeObject(AM_Object* object);
    // Mask 0 reaches every object but the sender; another mask only objects whose stored mask shares a bit.
    // Re-entrant: receivers may add or remove objects during the walk.
    virtual void broadcast(AM_Object* sender, int32_t mask, int message, int value, void* data);

    // The process-wide default host (capacity 5000, "ObjectHost"), made while the library loads, destroyed at exit
    // (or when the library is unloaded).
    static AM_ObjectHost* getDefaultHost();
    // Registers the default host's fork handlers: once, after the default host is made (while the library loads).
    static void keepDefaultHostAcrossFork();

    int getCount() const { return count; }
    int getCapacity() const { return capacity; }
    // Entry i, 0 <= i < getCount().
    const AM_ObjectHostEntry& getEntry(int i) const { return entries[i]; }
    // Copies at most 31 bytes and terminates.
    void setName(const char* newName);
    const char* getName() const { return name; }

    char name[32] = {};

private:
    struct DefaultHostTag {};
    AM_ObjectHost(int capacity, DefaultHostTag);
    static void defaultHostForkPrepare();
    static void defaultHostForkParent();
    static void defaultHostForkChild();

    std::unique_lock<std::recursive_mutex> guard();

    std::unique_ptr<AM_ObjectHostEntry[]> entries;
    int count = 0;
    int capacity = 0;
    bool shared = false; // only the default host is reached from several threads
    std::recursive_mutex mutex;
};
