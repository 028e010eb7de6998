#pragma once
// The window system behind the editor: one connection per open editor, with the editor's child window, the
// popup-menu windows and the dialog windows of that editor, the copy of RGBA pixels to a window, the input events,
// drops from other programs and drags of ours over other programs' windows. Two forms: the X11 form (a Display
// connection of its own; every X call of the library lives in ui_x11.cpp and, for drags out, xdnd_source.cpp) and
// the headless form, which keeps the windows as records, copies every blit into a per-window framebuffer, delivers
// the events a test posts and records what a drag out offers. The GUI above cannot tell them apart.
//
// Windows are named by handles (0 is none). For X11 a handle is the X window id; a parent given to createChild
// is the host's X window id.
//
// Threads: one thread (the host's UI thread) per connection; nothing is locked. Failures: an operation on a
// window that is gone (a host that destroyed its window first) does nothing; X errors are trapped and never end
// the process; creation answers 0 when the window cannot be made.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform
{

using UiWindow = uint64_t;

// Keys that are not text. Unicode text comes with UiKey::NoKey and the character in `character`.
enum class UiKey : int
{
    NoKey = 0,
    Escape,
    Backspace,
    Tab,
    Return,
    Left,
    Right,
    Up,
    Down,
    Delete,
    Home,
    End,
    PageUp,
    PageDown,
    F1,
    F2,
    F3,
    F4,
    F5,
};

enum class UiEventType : int
{
    Paint,       // x, y, width, height: the area to draw again (window pixels)
    ButtonDown,  // button 1 left, 2 middle, 3 right (already swapped for a left-handed pointer)
    ButtonUp,
    Motion,
    Wheel,       // delta +1 away from the user, -1 towards
    Key,         // key or character
    Close,       // the user closed a dialog window (window manager)
    Destroyed,   // the window is gone (its parent was destroyed)
    DragEnter,   // a drag from another program with an accepted type entered (data: the type)
    DragOver,
    DragLeave,
    Drop,        // data: the dropped text; kind: 1 file list (text/uri-list), 2 our own item payload
    DragFinished, // a drop offered to another program ended: kind 1 it took the data, 0 it refused or was lost
};

// What became of a drop from another program, as its answer tells that program: refused (nothing taken), copied
// (its originals stay where they are) or moved (every file it offered now lies with us; only then may it remove
// its own).
enum class UiDropResult : int
{
    Refused,
    Copied,
    Moved,
};

// Modifier bits as the editor uses them.
enum UiModifier : uint32_t
{
    UiMod_Shift = 0x1,
    UiMod_Control = 0x4,
    UiMod_Alt = 0x8,
};

struct UiEvent
{
    UiEventType type = UiEventType::Paint;
    UiWindow window = 0;
    int x = 0; // window coordinates
    int y = 0;
    int width = 0;
    int height = 0;
    int rootX = 0; // screen coordinates
    int rootY = 0;
    int button = 0;
    int delta = 0;
    uint32_t modifiers = 0; // UiModifier bits
    UiKey key = UiKey::NoKey;
    char32_t character = 0;
    uint32_t timeMs = 0;
    int kind = 0;
    std::string data;
};

// What a drag that leaves our editors offers other programs: our own item payload (kind line and text) and, for
// a list of files, their text/uri-list (file URIs, one a line, each line ended by CR LF). An empty one is not
// offered.
struct UiDragOffer
{
    std::string ownItem;
    std::string uriList;
};

struct UiRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class UiConnection
{
public:
    virtual ~UiConnection() = default;

    // The X11 form on the display named by $DISPLAY (or displayName); null when no display can be opened.
    // sharedMemory false keeps the blits on the plain image path even where shared memory would work.
    static std::unique_ptr<UiConnection> openX11(const char* displayName = nullptr, bool sharedMemory = true);
    // The headless form (see UiHeadless).
    static std::unique_ptr<UiConnection> openHeadless();

    virtual bool isHeadless() const = 0;
    // The connection's file descriptor for a host's run loop; -1 when there is none.
    virtual int getFileDescriptor() const = 0;

    // The editor window: a child of parent at (0, 0), mapped. 0 when the parent does not exist.
    virtual UiWindow createChild(uint64_t parent, int width, int height) = 0;
    // A popup (menu) window at the screen position, moved so that it lies on the screen; mapped, on top.
    virtual UiWindow createPopup(int screenX, int screenY, int width, int height) = 0;
    // A small top-level window of the owner with a title (the dialogs), centred over the owner; mapped.
    virtual UiWindow createDialog(UiWindow owner, const char* title, int width, int height) = 0;
    // Destroys the window and the windows inside it. Nothing for a window that is gone.
    virtual void destroyWindow(UiWindow window) = 0;
    virtual void setBounds(UiWindow window, int x, int y, int width, int height) = 0;
    // The window's position on the screen and size; false for a window that is gone.
    virtual bool getScreenRect(UiWindow window, UiRect& out) = 0;
    // The window that holds this one within its program (for the editor's window: the host's windows up to its
    // top-level window); 0 for a top-level window (a child of the root, or one the window manager framed), which
    // the window manager sizes, and for a window that is gone.
    virtual UiWindow getParentWindow(UiWindow window) = 0;
    // Sizes a window, ours or the host's, where it is. Nothing for a window that is gone.
    virtual void setWindowSize(UiWindow window, int width, int height) = 0;
    // The screen's size.
    virtual UiRect getScreenSize() = 0;
    virtual bool getPointer(int& screenX, int& screenY) = 0;
    // The modifier keys held now (UiModifier bits).
    virtual uint32_t getModifiers() = 0;
    virtual void setFocus(UiWindow window) = 0;
    // Pointer and keyboard go to the popup windows of this connection until released (clicks outside them
    // arrive there with coordinates outside). False when the grab was refused.
    virtual bool grabInput(UiWindow window) = 0;
    virtual void releaseInput() = 0;
    // Accept file drops from other programs (XDND). Their data may come whole or in parts (INCR), up to 64 MB; a
    // larger one, or one whose parts stop coming, is refused with a notice saying why.
    virtual void acceptDrops(UiWindow window) = 0;
    // The answer to the last DragOver event of another program's drag: whether a drop at that point would be
    // taken. A DragOver left unanswered until the next nextEvent call is answered "not taken".
    virtual void answerDragOver(UiWindow window, bool takes) = 0;
    // The end of the last Drop event: what was done with it (a drop's file operations may come a moment after the
    // event). A drop left unanswered is answered "refused" after kDropAnswerWait, or when the window goes.
    virtual void finishDrop(UiWindow window, UiDropResult result) = 0;
    static constexpr int kDropAnswerWaitMs = 5000;
    // True when the keyboard types the character only with Shift ("+" on a US keyboard, not "-"), so that a Shift
    // coming with it made the character rather than modifying the key. False for a character no key types.
    virtual bool typedOnlyWithShift(char32_t character) = 0;
    // True when the window is what the screen shows at the point: the point lies in it and no other window, ours
    // or another program's, lies over it there.
    virtual bool isShownAt(UiWindow window, int screenX, int screenY) = 0;

    // ---- a drag of ours over other programs' windows (XDND) ----
    // The drag started in source is at the screen point, outside our editors: the drop target there (another
    // program's window that takes drops) is offered the data; a target the pointer left hears so. copy: the drop
    // is to leave the originals where they are (the default); false when the user asks for a move. Never waits
    // for the other program. X11: while an earlier drop of this process still waits for its target's answer, a
    // new drag is not offered (that target may still be fetching the earlier data); it is once that drop has ended.
    // Answers false while the drag is held back so (the editor tells the user), else true.
    virtual bool dragOutside(UiWindow source, const UiDragOffer& offer, int screenX, int screenY, bool copy) = 0;
    // Ends the drag outside. dropIt and a target that takes the offer: the drop is sent and true is answered; its
    // end arrives later as a DragFinished event of the source window (also when the target goes away or does not
    // answer in time). Otherwise the target, if any, hears that the drag left, and false is answered.
    virtual bool endDragOutside(bool dropIt) = 0;

    // Copies w x h pixels from (srcX, srcY) of the RGBA buffer (rows of bufferWidth x 4 bytes) to (destX, destY)
    // of the window. The caller keeps the rectangle inside the buffer.
    virtual void blit(UiWindow window, const uint8_t* rgba, int bufferWidth, int bufferHeight, int srcX, int srcY,
                      int w, int h, int destX, int destY) = 0;
    // Sends what was drawn to the server.
    virtual void flush() = 0;
    // How many blits went to the server through shared memory rather than through the connection.
    virtual int countSharedMemoryBlits() const { return 0; }
    // The next event of this connection's windows; false when none is waiting (never blocks).
    virtual bool nextEvent(UiEvent& event) = 0;
    // Windows of the connection that exist now.
    virtual int countWindows() const = 0;
};

// The headless form: tests post events and read back what reached each window.
class UiHeadless : public UiConnection
{
public:
    struct Window
    {
        UiWindow handle = 0;
        UiWindow owner = 0; // dialog: its owner
        uint64_t parent = 0;
        int kind = 0;       // 0 child, 1 popup, 2 dialog, 3 the host's window
        UiRect bounds;
        std::string title;
        std::vector<uint8_t> pixels; // RGBA, bounds.width x bounds.height
        bool acceptsDrops = false;
    };

    UiHeadless();
    ~UiHeadless() override;

    bool isHeadless() const override { return true; }
    int getFileDescriptor() const override { return -1; }
    UiWindow createChild(uint64_t parent, int width, int height) override;
    UiWindow createPopup(int screenX, int screenY, int width, int height) override;
    UiWindow createDialog(UiWindow owner, const char* title, int width, int height) override;
    void destroyWindow(UiWindow window) override;
    void setBounds(UiWindow window, int x, int y, int width, int height) override;
    bool getScreenRect(UiWindow window, UiRect& out) override;
    UiWindow getParentWindow(UiWindow window) override;
    void setWindowSize(UiWindow window, int width, int height) override;
    UiRect getScreenSize() override { return screen; }
    bool getPointer(int& screenX, int& screenY) override;
    uint32_t getModifiers() override { return modifiers; }
    void setFocus(UiWindow window) override { focus = window; }
    bool grabInput(UiWindow window) override
    {
        grab = window;
        return true;
    }
    void releaseInput() override { grab = 0; }
    void acceptDrops(UiWindow window) override;
    void answerDragOver(UiWindow window, bool takes) override;
    void finishDrop(UiWindow window, UiDropResult result) override;
    // A US keyboard: the capitals and the shifted symbols of its number and punctuation keys.
    bool typedOnlyWithShift(char32_t character) override;
    bool isShownAt(UiWindow window, int screenX, int screenY) override;
    bool dragOutside(UiWindow source, const UiDragOffer& offer, int screenX, int screenY, bool copy) override;
    bool endDragOutside(bool dropIt) override;
    void blit(UiWindow window, const uint8_t* rgba, int bufferWidth, int bufferHeight, int srcX, int srcY, int w,
              int h, int destX, int destY) override;
    void flush() override {}
    bool nextEvent(UiEvent& event) override;
    int countWindows() const override { return static_cast<int>(windows.size()); }

    // ---- for tests ----
    void post(const UiEvent& event) { queue.push_back(event); }
    void setPointer(int x, int y)
    {
        pointerX = x;
        pointerY = y;
    }
    void setScreenSize(int width, int height) { screen = {0, 0, width, height}; }
    void setModifiers(uint32_t held) { modifiers = held; }
    // A window of the host (another program), made or made again: parent 0 makes it a top-level window.
    void setHostWindow(UiWindow handle, UiWindow parent, int width, int height);
    // The host's window (null when not added).
    const Window* findHostWindow(UiWindow window) const;
    // Null when the window does not exist.
    const Window* find(UiWindow window) const;
    // The windows in creation order.
    const std::vector<Window>& all() const { return windows; }
    UiWindow getFocus() const { return focus; }
    UiWindow getGrab() const { return grab; }
    int getBlitCount() const { return blitCount; }
    // Marks a parent as gone: creating a child of it then fails.
    void setParentMissing(uint64_t parent) { missingParent = parent; }
    // Another window (another editor, another program) lies over this screen area: this connection's windows are
    // not shown there.
    void coverArea(const UiRect& area) { covers.push_back(area); }
    // Another program's drop target that takes what is offered lies at this screen area (tests read what it was
    // offered below, and post the DragFinished event a real target would cause).
    void setOutsideTarget(const UiRect& area) { outsideTarget = area; }
    // An earlier drop of ours still waits for the other program to fetch it: drags out are held back meanwhile.
    void setOutsideDropWaiting(bool waiting) { outsideDropWaiting = waiting; }
    struct OutsideDrag
    {
        UiWindow source = 0;
        UiDragOffer offer;
        bool over = false;  // the pointer is over the outside target now
        bool copy = false;  // the last offer asked for a copy
        int offers = 0;     // offers made to the target
        int drops = 0;      // drops sent to it
        int leaves = 0;     // times the drag left it without a drop
    };
    const OutsideDrag& getOutsideDrag() const { return outside; }
    // The answers given to another program's drag: to its positions (true: taken there), and to its drops.
    const std::vector<bool>& getDragOverAnswers() const { return dragOverAnswers; }
    const std::vector<UiDropResult>& getDropResults() const { return dropResults; }

private:
    Window* findMutable(UiWindow window);

    std::vector<Window> windows;
    std::vector<Window> hostWindows; // kind 3, no pixels
    std::vector<UiEvent> queue;
    UiWindow nextHandle = 0x100;
    UiWindow focus = 0;
    UiWindow grab = 0;
    UiRect screen{0, 0, 1920, 1080};
    int pointerX = 0;
    int pointerY = 0;
    uint32_t modifiers = 0;
    int blitCount = 0;
    uint64_t missingParent = ~0ull;
    std::vector<UiRect> covers;
    UiRect outsideTarget{0, 0, 0, 0};
    bool outsideDropWaiting = false;
    OutsideDrag outside;
    std::vector<bool> dragOverAnswers;
    std::vector<UiDropResult> dropResults;
};

} // namespace platform
