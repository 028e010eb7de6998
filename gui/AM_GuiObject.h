#pragma once
// AM_GuiObject: the base of every object of the editor's object tree (controls, colours, graphics, shapes, value
// formatters, undo records). It adds to AM_Tree the owning view manager, an object id and a script name of at most
// 31 characters, and sets the GUI-object and editable bits of the flags word.
//
// Ownership: as AM_Tree, a node owns its first child and its next sibling. The view manager is not owned.
// Threads: UI thread only; nothing here locks.

#include "foundation/AM_Object.h"

#include <cstdint>
#include <string>

class AM_ViewMan;

// AM_ObjectFlags bits of the GUI. The object host uses the category bits as message masks.
enum AM_GuiObjectFlags : int32_t
{
    AM_ObjectFlag_GuiObject = 0x400,
    AM_ObjectFlag_Control = 0x800,
    AM_ObjectFlag_Graphic = 0x1000,
    AM_ObjectFlag_Colour = 0x2000,
    AM_ObjectFlag_Editable = 0x100000,
    AM_ObjectFlag_Locked = 0x200000,
    AM_ObjectFlag_Shape = 0x400000,
};

// Messages of the object model that every GUI object sees.
enum AM_GuiObjectMessage : int
{
    AM_Message_GuiDebug = 4,          // writes a debug line naming the receiver
    AM_Message_WriteControls = 25,    // data = the open script file (FILE*): colours and graphics write records
    AM_Message_WriteProperties = 26,  // data = the open script file (FILE*): controls write their properties
    AM_Message_GraphicModified = 40,  // data = the graphic
};

class AM_GuiObject : public AM_Tree
{
public:
    static constexpr int kNameCapacity = 32; // 31 characters and the terminator
    static constexpr int kKeywordSize = 32;  // one entry of a findKeyword list

    // Flags 0x100400; the object id comes from the view manager (0 without one); the name is empty.
    explicit AM_GuiObject(AM_ViewMan* viewMan);
    ~AM_GuiObject() override;

    AM_GuiObject(const AM_GuiObject&) = delete;
    AM_GuiObject& operator=(const AM_GuiObject&) = delete;

    // Message 4 writes a debug line; everything goes on to AM_Object's handling (0 clears the host, 19 replies).
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    const char* getName() const override { return name; }

    // Copies the text into the name, cut to 31 characters (on a UTF-8 code-point boundary); NULL clears it.
    virtual void setName(const char* text);
    // The name setName keeps of the text (null: the empty name).
    static std::string keptName(const char* text);
    // Depth first: this object, its children (with their following siblings), then its own following siblings;
    // the first whose name equals the text exactly, or NULL. Also NULL for a NULL text.
    virtual AM_GuiObject* findByName(const char* text);
    // Sets (or clears) the editable bit 0x100000 and the locked bit 0x200000 on this object and all its
    // descendants, and on the following siblings (with theirs) when withSiblings is set.
    virtual void setEditable(bool editable, bool locked, bool withSiblings);
    virtual bool isEditable() const { return (flags & AM_ObjectFlag_Editable) != 0; }
    // Not locked.
    virtual bool isMutable() const { return (flags & AM_ObjectFlag_Locked) == 0; }
    // Index of text in a list of 32-byte keywords ended by an empty keyword, or -1 (also for NULL arguments).
    // A keyword is compared over its 32 bytes at most, so an unterminated entry cannot be overrun.
    virtual int findKeyword(const char (*list)[kKeywordSize], const char* text) const;

    AM_ViewMan* getViewMan() const { return viewMan; }
    uint32_t getObjectId() const { return objectId; }

    // Where the object ids come from. The view manager installs its allocateObjectId here; until it does (and
    // for objects without a view manager) ids are 0. NULL removes the hook.
    using ObjectIdAllocator = uint32_t (*)(AM_ViewMan* viewMan);
    static void setObjectIdAllocator(ObjectIdAllocator allocator);

protected:
    AM_ViewMan* viewMan = nullptr; // may be null
    uint32_t objectId = 0;
    char name[kNameCapacity] = {};
};
