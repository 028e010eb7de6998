/*
 * Gives the objects of the editor's tree an id, a bounded name and their editable and locked bits,
 * and searches the tree by name. Ids come from a process-wide hook that is asked only in the
 * constructor, so objects made before setObjectIdAllocator keep id 0. setName and keptName share
 * one cutting rule, so a caller can work out the stored form of a name beforehand.
 */
#include "gui/AM_GuiObject.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_Utf8.h"

#include <atomic>
#include <cstring>

namespace
{
std::atomic<AM_GuiObject::ObjectIdAllocator> objectIdAllocator{nullptr};

AM_GuiObject* asGuiObject(AM_Tree* node)
{
    return dynamic_cast<AM_GuiObject*>(node);
}

// Children by recursion, siblings in a loop.
void setEditableBits(AM_Tree* first, bool editable, bool locked, bool withSiblings)
{
    for (AM_Tree* node = first; node; node = withSiblings ? node->getNextSibling() : nullptr)
    {
        // Only these two bits are rewritten; the category bits and the rest of the word survive.
        int32_t bits = node->flags & ~(AM_ObjectFlag_Editable | AM_ObjectFlag_Locked);
        if (editable)
            bits |= AM_ObjectFlag_Editable;
        if (locked)
            bits |= AM_ObjectFlag_Locked;
        node->flags = bits;
        // Siblings are always included below the top level, since a node links only to its first
        // child and the other children hang off that one.
        setEditableBits(node->getFirstChild(), editable, locked, true);
    }
}
} // namespace

AM_GuiObject::AM_GuiObject(AM_ViewMan* owner)
    : viewMan(owner)
{
    flags = AM_ObjectFlag_GuiObject | AM_ObjectFlag_Editable;
    if (viewMan)
    {
        if (ObjectIdAllocator allocate = objectIdAllocator.load(std::memory_order_acquire))
            objectId = allocate(viewMan);
    }
}

AM_GuiObject::~AM_GuiObject() = default;

void AM_GuiObject::setObjectIdAllocator(ObjectIdAllocator allocator)
{
    objectIdAllocator.store(allocator, std::memory_order_release);
}

void AM_GuiObject::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    if (message == AM_Message_GuiDebug)
        AM_STD::debugPrint("GUI object '%s' id %u flags %x", name, objectId, static_cast<unsigned>(flags));
    AM_Tree::receiveMessage(sender, message, value, data);
}

namespace
{
// The bytes of the text a name keeps: a name that fits keeps every byte (a Latin-1 "Caf\xe9" too); a longer one is
// cut on a character boundary, judged with the bytes after the cut.
size_t keptLength(const char* text)
{
    // Reads at most 34 bytes, a little past the 31 that can be kept, so that fitPrefix can tell
    // whether the cut would split a character.
    return AM_Utf8::fitPrefix(text, strnlen(text, AM_GuiObject::kNameCapacity + 2), AM_GuiObject::kNameCapacity - 1);
}
} // namespace

void AM_GuiObject::setName(const char* text)
{
    if (!text)
    {
        name[0] = 0;
        return;
    }
    const size_t n = keptLength(text);
    // memmove, because the text may point into this object's own name.
    std::memmove(name, text, n);
    name[n] = 0;
}

std::string AM_GuiObject::keptName(const char* text)
{
    return text ? std::string(text, keptLength(text)) : std::string();
}

AM_GuiObject* AM_GuiObject::findByName(const char* text)
{
    if (!text)
        return nullptr;
    // Siblings in a loop, children by recursion: a long sibling chain cannot exhaust the stack.
    for (AM_Tree* node = this; node; node = node->getNextSibling())
    {
        AM_GuiObject* object = asGuiObject(node);
        // The stored name ends within its 32 bytes, so a text of 32 or more never matches; pass a
        // long name through keptName first.
        if (object && std::strncmp(object->name, text, kNameCapacity) == 0)
            return object;
        if (AM_GuiObject* child = asGuiObject(node->getFirstChild()))
        {
            if (AM_GuiObject* found = child->findByName(text))
                return found;
        }
    }
    return nullptr;
}

void AM_GuiObject::setEditable(bool editable, bool locked, bool withSiblings)
{
    setEditableBits(this, editable, locked, withSiblings);
}

int AM_GuiObject::findKeyword(const char (*list)[kKeywordSize], const char* text) const
{
    if (!list || !text)
        return -1;
    // The list carries no length: the empty entry alone ends the loop, so each list needs one.
    for (int i = 0; list[i][0] != 0; ++i)
    {
        if (std::strncmp(list[i], text, kKeywordSize) == 0)
            return i;
    }
    return -1;
}
