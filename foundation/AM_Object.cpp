#include "foundation/AM_Object.h"

#include "foundation/AM_Debug.h"

#include "platform/fork_safety.h"
#include "platform/made_at_load.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------------------------------------------
// AM_Object

AM_Object::AM_Object()
    : AM_Object(nullptr)
{
}

AM_Object::AM_Object(AM_ObjectHost* newHost)
{
    host = newHost ? newHost : AM_ObjectHost::getDefaultHost();
    host->addObject(this);
}

AM_Object::AM_Object(const AM_Object& other)
    : flags(other.flags)
{
}

AM_Object& AM_Object::operator=(const AM_Object& other)
{
    flags = other.flags;
    return *this;
}

AM_Object::~AM_Object()
{
    if (host)
        host->removeObject(this);
}

void AM_Object::setHost(AM_ObjectHost* newHost)
{
    if (host)
        host->removeObject(this);
    host = newHost;
    if (host)
        host->addObject(this);
}

void AM_Object::sendMessage(int32_t mask, int message, int value, void* data)
{
    if (host)
        host->broadcast(this, mask, message, value, data);
}

void AM_Object::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    switch (message)
    {
    case AM_Message_HostDeleted:
        host = nullptr;
        break;
    case AM_Message_RequestReply:
        if (sender)
            sender->receiveMessage(this, value, AM_Message_RequestReply, data);
        break;
    default:
        break;
    }
}

const char* AM_Object::getName() const
{
    return "Object";
}

// ---------------------------------------------------------------------------------------------------------------
// AM_Tree

AM_Tree::AM_Tree() = default;

AM_Tree::~AM_Tree()
{
    // The children's chain destroys itself the same way; depth stays recursive, siblings do not.
    AM_Tree* child = firstChild;
    firstChild = nullptr;
    delete child;

    AM_Tree* sibling = nextSibling;
    nextSibling = nullptr;
    while (sibling)
    {
        AM_Tree* after = sibling->nextSibling;
        sibling->nextSibling = nullptr;
        delete sibling;
        sibling = after;
    }
}

void AM_Tree::setHost(AM_ObjectHost* newHost)
{
    if (newHost == host)
        return;
    AM_Object::setHost(newHost);
    if (firstChild)
        firstChild->setHost(newHost);
    if (nextSibling)
        nextSibling->setHost(newHost);
}

const char* AM_Tree::getName() const
{
    return "Tree Object";
}

void AM_Tree::appendSibling(AM_Tree* node)
{
    if (!node)
        return;
    AM_Tree* last = this;
    while (last->nextSibling)
        last = last->nextSibling;
    if (last == node)
        return;
    last->nextSibling = node;
    node->previousSibling = last;
    node->parent = last->parent;
    if (last->host)
        node->setHost(last->host);
}

void AM_Tree::appendChild(AM_Tree* node)
{
    if (!node)
        return;
    if (!firstChild)
    {
        firstChild = node;
        node->parent = this;
        if (host)
            node->setHost(host);
    }
    else
    {
        firstChild->appendSibling(node);
    }
}

int AM_Tree::getNumChildren()
{
    int n = 0;
    for (AM_Tree* c = firstChild; c; c = c->nextSibling)
        ++n;
    return n;
}

void AM_Tree::unlink()
{
    if (previousSibling)
        previousSibling->nextSibling = nextSibling;
    else if (parent && parent->firstChild == this)
        parent->firstChild = nextSibling;
    if (nextSibling)
        nextSibling->previousSibling = previousSibling;
    previousSibling = nullptr;
    nextSibling = nullptr;
    parent = nullptr;
}

void AM_Tree::insertAfter(AM_Tree* other)
{
    if (!other || other == this)
        return;
    unlink();
    previousSibling = other;
    nextSibling = other->nextSibling;
    parent = other->parent;
    if (other->nextSibling)
        other->nextSibling->previousSibling = this;
    other->nextSibling = this;
}

void AM_Tree::insertBefore(AM_Tree* other)
{
    if (!other || other == this)
        return;
    unlink();
    nextSibling = other;
    previousSibling = other->previousSibling;
    parent = other->parent;
    if (other->previousSibling)
        other->previousSibling->nextSibling = this;
    else if (parent && parent->firstChild == other)
        parent->firstChild = this;
    other->previousSibling = this;
}

void AM_Tree::moveToFirst()
{
    // Moving the node before the first sibling keeps the others' order, as moving each earlier one behind it.
    AM_Tree* first = this;
    while (first->previousSibling)
        first = first->previousSibling;
    if (first != this)
        insertBefore(first);
}

void AM_Tree::moveToLast()
{
    AM_Tree* last = this;
    while (last->nextSibling)
        last = last->nextSibling;
    if (last != this)
        insertAfter(last);
}

// ---------------------------------------------------------------------------------------------------------------
// AM_ObjectHost

AM_ObjectHost::AM_ObjectHost(int initialCapacity)
    : capacity(initialCapacity > 0 ? initialCapacity : 0)
{
    entries = std::make_unique<AM_ObjectHostEntry[]>(static_cast<size_t>(capacity));
    setName("ObjectHost");
}

// The default host's lock across fork (platform/fork_safety.h). A thread may hold it for as long as a receiver
// handles a message, so the fork never waits for it: when it is free the fork takes it, so that the child finds the
// entries whole; the child makes it anew in any case (a thread that held it is not in the child, and the child's
// exit, unload and objects take it; a recursive lock knows its owner by a thread id that the child does not have).
namespace
{
thread_local bool t_forkTookDefaultHost = false;
}

void AM_ObjectHost::defaultHostForkPrepare()
{
    t_forkTookDefaultHost = getDefaultHost()->mutex.try_lock();
}

void AM_ObjectHost::defaultHostForkParent()
{
    if (t_forkTookDefaultHost)
        getDefaultHost()->mutex.unlock();
}

void AM_ObjectHost::defaultHostForkChild()
{
    platform::renewInChild(getDefaultHost()->mutex);
}

AM_ObjectHost::AM_ObjectHost(int initialCapacity, DefaultHostTag)
    : AM_ObjectHost(initialCapacity)
{
    shared = true;
}

void AM_ObjectHost::keepDefaultHostAcrossFork()
{
    ::pthread_atfork(defaultHostForkPrepare, defaultHostForkParent, defaultHostForkChild);
}

std::unique_lock<std::recursive_mutex> AM_ObjectHost::guard()
{
    if (shared)
        return std::unique_lock<std::recursive_mutex>(mutex);
    return std::unique_lock<std::recursive_mutex>();
}

AM_ObjectHost::~AM_ObjectHost()
{
    auto lock = guard();
    // The link is cleared before the message, so a receiver that deletes itself does not come back here.
    for (int i = 0; i < count; ++i)
    {
        AM_Object* object = entries[i].object;
        if (!object)
            continue;
        if (object->host == this)
            object->host = nullptr;
        object->receiveMessage(nullptr, AM_Message_HostDeleted, 0, this);
    }
    count = 0;
}

void AM_ObjectHost::addObject(AM_Object* object)
{
    if (!object)
        return;
    auto lock = guard();
    if (count >= capacity - 1)
    {
        AM_STD::debugPrint("Number of Objects exceeded %d. Please increase initial size in AM_Host!", capacity);
        const int grown = capacity + 10;
        auto bigger = std::make_unique<AM_ObjectHostEntry[]>(static_cast<size_t>(grown));
        for (int i = 0; i < count; ++i)
            bigger[i] = entries[i];
        entries = std::move(bigger);
        capacity = grown;
    }
    entries[count++] = AM_ObjectHostEntry{object, object->flags};
}

void AM_ObjectHost::removeObject(AM_Object* object)
{
    if (!object)
        return;
    auto lock = guard();
    for (int i = 0; i < count; ++i)
    {
        if (entries[i].object == object)
        {
            entries[i] = entries[count - 1];
            entries[count - 1] = AM_ObjectHostEntry{nullptr, 0};
            --count;
            break;
        }
    }
    object->host = nullptr;
}

void AM_ObjectHost::broadcast(AM_Object* sender, int32_t mask, int message, int value, void* data)
{
    auto lock = guard();
    // Count and array are read afresh at every step: receivers may add or remove objects.
    for (int i = 0; i < count; ++i)
    {
        const AM_ObjectHostEntry entry = entries[i];
        if (entry.object == sender || !entry.object)
            continue;
        if (mask != 0 && (entry.mask & mask) == 0)
            continue;
        entry.object->receiveMessage(sender, message, value, data);
    }
}

AM_ObjectHost* AM_ObjectHost::getDefaultHost()
{
    static AM_ObjectHost defaultHost(5000, DefaultHostTag{});
    return &defaultHost;
}

namespace
{
// Made while the library loads (platform/made_at_load.h): so the first object made by any thread finds it, and a fork
// never lands inside its making. Its fork handlers are registered once it is made (platform/fork_safety.h).
[[gnu::constructor(platform::kMadeAtLoadFoundation)]] void makeDefaultHostAtLoad()
{
    AM_ObjectHost::getDefaultHost();
    AM_ObjectHost::keepDefaultHostAcrossFork();
}
} // namespace

void AM_ObjectHost::setName(const char* newName)
{
    std::memset(name, 0, sizeof(name));
    if (newName)
        std::strncpy(name, newName, sizeof(name) - 1);
}
