// The shipped editor as a user drives it: each input opens a fresh VST 2.4 effect on the real engine, opens its
// editor with the shipped look on the headless window system and replays a byte-coded sequence of input through
// the window events (presses, drags, releases, wheel turns, keys, typed text, double clicks, presses on a
// control, menu picks, typed dialog text and answers), look switches, design mode on and off (the first byte
// may open the editor with the design tools), design hot keys, clone, delete, undo, redo and saving the look;
// then it closes the editor and the effect. Each input starts from the same data folder and user folders, so a
// finding replays alone.

#include "fuzz/fuzz_support.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "gui/AM_ViewControl.h"
#include "gui/render/AM_AGG_ViewMan.h"
#include "gui/render/AM_PopupMenuWindow.h"
#include "platform/time.h"
#include "platform/ui_window.h"
#include "platform/vst2_abi.h"
#include "vst2/AM_VST_Editor.h"
#include "vst2/AM_VST_base.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The plugin's entry point is declared here and called directly, with C linkage so that the name
// matches the exported one.
extern "C" AEffect* VSTPluginMain(audioMasterCallback host);

namespace {

namespace fs = std::filesystem;
using platform::UiEvent;
using platform::UiEventType;
using platform::UiKey;

// The host side of the conversation: it reports the VST version and answers 0 to all other
// requests, so the effect gets no further help from its host.
VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// Calls the effect through its own function pointer, as a host does. The defaults stand for
// arguments an opcode does not use.
VstIntPtr dispatch(AEffect* e, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                   float opt = 0.0f)
{
    return e->dispatcher(e, opcode, index, value, ptr, opt);
}

// Simulated time in milliseconds. It moves only when this code adds to it, so timing such as that
// of a double click depends on the input and not on the speed of the machine.
uint32_t nowMs = 1000;
uint32_t fakeTicks() { return nowMs; }

// Points to the headless connection made last without owning it; ownership goes to the caller of
// makeHeadless. It is set back to null once the effect is closed.
platform::UiHeadless* connection = nullptr;
std::unique_ptr<platform::UiConnection> makeHeadless()
{
    auto made = std::make_unique<platform::UiHeadless>();
    connection = made.get();
    return made;
}

// The data folder as it ships, and the user's folders empty, before every input.
void resetFolders()
{
    // The old folders go first because fs::copy without an overwrite option reports an error for a
    // file that already exists. The error_code overloads report failures through error and do not
    // throw file system errors.
    const std::string root = fuzz::ScratchHome::get().root();
    std::error_code error;
    fs::remove_all(root + "/QDX2.data", error);
    fs::remove_all(root + "/share", error);
    fs::create_directories(root + "/share", error);
    fs::copy(QDX2_SHIPPED_DATA_DIR, root + "/QDX2.data", fs::copy_options::recursive, error);
    // Comes last, when the fresh folders are in place.
    resetFolderDiscoveryForTesting();
}

// Reads the input byte by byte; past its end every read is 0.
class Input {
public:
    // Keeps a pointer to the caller's bytes without copying them, so the buffer must outlive the
    // Input.
    Input(const uint8_t* data, size_t size) : data(data), size(size) {}
    bool more() const { return position < size; }
    // Returning 0 past the end lets an operation that was cut short finish with zeros; run then
    // stops because more() is false.
    uint8_t next() { return position < size ? data[position++] : 0; }

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
};

// One editor session of an input.
class Session {
public:
    // The session does not own the effect, which must stay open until the session is done with it.
    explicit Session(AEffect* effect) : effect(effect)
    {
        vst = static_cast<AM_VST_base*>(AudioEffect::fromAeffect(effect));
    }

    // Succeeds only if the effect answers 1 and an editor exists after a first idle call. The
    // caller runs and closes the session only in that case.
    bool open()
    {
        if (dispatch(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(kParent)) != 1)
            return false;
        idle();
        return editor() != nullptr;
    }
    void close() { dispatch(effect, effEditClose); }

    // Replays the input one operation at a time. The editor is looked up again before each step,
    // so the loop ends if it has gone, if the bytes run out or after kMaxSteps operations.
    void run(Input& in)
    {
        // The ops; each reads the bytes it needs after its own.
        enum Op : uint8_t {
            // An operation byte is taken modulo OpCount, here 21, so byte 24 means Wheel. Adding
            // or moving an entry changes what stored inputs do.
            Press, Move, Release, Wheel, Key, Text, DoubleClick, PressControl, DragControl, MenuPick, DialogText,
            DialogKey, LookSwitch, EditMode, DesignKey, Clone, Delete, Undo, Redo, SaveScript, Idle, OpCount
        };
        for (int steps = 0; in.more() && steps < kMaxSteps && editor(); ++steps) {
            switch (static_cast<Op>(in.next() % OpCount)) {
            case Press: {
                // Byte order is button, x, y, modifiers. The bytes 0, 1, 128, 128, 2 press button
                // 2 in the middle of the window with Control held.
                const int button = 1 + in.next() % 3;
                pointer(in);
                post(UiEventType::ButtonDown, button, modifiers(in.next()));
                break;
            }
            case Move:
                pointer(in);
                post(UiEventType::Motion, 0, 0);
                break;
            case Release:
                // Reads no position, so the release happens where the pointer was last put, and it
                // need not match an earlier press.
                post(UiEventType::ButtonUp, 1 + in.next() % 3, 0);
                break;
            case Wheel: {
                const uint8_t b = in.next();
                pointer(in);
                UiEvent e = event(UiEventType::Wheel);
                // Bit 0 gives the direction and the next three bits the modifiers: 5 turns by +1
                // with Control held, since 5 >> 1 is 2.
                e.delta = (b & 1) ? 1 : -1;
                e.modifiers = modifiers(b >> 1);
                deliver(e);
                break;
            }
            case Key: {
                UiEvent e = event(UiEventType::Key);
                // Yields the values from 1 up to that of F5, so the key value 0 is left out.
                e.key = static_cast<UiKey>(1 + in.next() % static_cast<int>(UiKey::F5));
                e.modifiers = modifiers(in.next());
                deliver(e);
                break;
            }
            case Text:
                typeText(in, windowOfText());
                break;
            case DoubleClick:
                pointer(in);
                // Each delivered event takes 5 ms and each round adds 60, so the second press is
                // stamped 70 ms after the first, at the same point.
                for (int i = 0; i < 2; ++i) {
                    post(UiEventType::ButtonDown, 1, 0);
                    post(UiEventType::ButtonUp, 1, 0);
                    nowMs += 60;
                }
                break;
            case PressControl:
                // Without a visible control the button and modifier bytes stay unread and become
                // the next operation.
                if (aimAtControl(in.next())) {
                    const int button = 1 + in.next() % 3;
                    post(UiEventType::ButtonDown, button, modifiers(in.next()));
                    post(UiEventType::ButtonUp, button, 0);
                }
                break;
            case DragControl:
                if (aimAtControl(in.next())) {
                    post(UiEventType::ButtonDown, 1, modifiers(in.next()));
                    // The offsets are signed bytes, from -128 to 127. They are applied in four
                    // equal parts with integer division, so 10 moves 4 * 2 = 8 pixels and -3 does
                    // not move at all.
                    const int dx = static_cast<int8_t>(in.next());
                    const int dy = static_cast<int8_t>(in.next());
                    for (int i = 1; i <= 4; ++i) {
                        x += dx / 4;
                        y += dy / 4;
                        post(UiEventType::Motion, 0, 0);
                    }
                    post(UiEventType::ButtonUp, 1, 0);
                }
                break;
            case MenuPick:
                pickMenuItem(in.next(), in.next());
                break;
            case DialogText:
                typeText(in, lastDialog());
                break;
            case DialogKey: {
                // With no dialog open the operation ends before the key byte is read.
                const platform::UiWindow dialog = lastDialog();
                if (!dialog)
                    break;
                static constexpr UiKey keys[] = {UiKey::Return, UiKey::Escape, UiKey::Tab, UiKey::Backspace};
                UiEvent e = event(UiEventType::Key);
                // event() fills in the editor window, so the dialog has to replace it before
                // delivery.
                e.window = dialog;
                e.key = keys[in.next() % 4];
                deliver(e);
                break;
            }
            case LookSwitch: {
                // The header's look switch: its menu holds the sizes and themes.
                const uint8_t which = in.next();
                if (aimAtControlOfType("GSwitch")) {
                    post(UiEventType::ButtonDown, 1, 0);
                    post(UiEventType::ButtonUp, 1, 0);
                    // The click on the switch must come first, as pickMenuItem does nothing unless
                    // a menu is open. Level 0 is the first open menu and which selects the row.
                    pickMenuItem(0, which);
                    for (int i = 0; i < 3; ++i)
                        idle();
                }
                break;
            }
            case EditMode:
                // The design tools' "edit mode" switch.
                if (AM_AGG_ViewMan* vm = viewMan())
                    vm->setEditMode(!vm->isEditMode());
                break;
            case DesignKey: {
                // The braces make an array of 13 single characters without a terminator, so sizeof
                // is also the number of keys.
                static constexpr char keys[] = {'C', 'L', 'c', 'f', 'g', 'h', 'i', 'l', 's', 't', 'x', 'a', 'd'};
                UiEvent e = event(UiEventType::Key);
                e.character = static_cast<char32_t>(keys[in.next() % sizeof keys]);
                e.modifiers = modifiers(in.next());
                deliver(e);
                break;
            }
            case Clone: {
                // A design-mode press with Control held clones the selection (with Alt: with its children), then
                // the drag moves the clone.
                const uint32_t mods = platform::UiMod_Control | ((in.next() & 1) ? platform::UiMod_Alt : 0u);
                if (aimAtControl(in.next())) {
                    // The same modifiers go with the press, the motion and the release, so the
                    // keys count as held for the whole drag.
                    post(UiEventType::ButtonDown, 1, mods);
                    x += 12;
                    y += 12;
                    post(UiEventType::Motion, 0, mods);
                    post(UiEventType::ButtonUp, 1, mods);
                }
                break;
            }
            case Delete: {
                UiEvent e = event(UiEventType::Key);
                e.key = UiKey::Backspace;
                deliver(e);
                break;
            }
            case Undo:
                if (AM_AGG_ViewMan* vm = viewMan())
                    vm->undo();
                break;
            case Redo:
                if (AM_AGG_ViewMan* vm = viewMan())
                    vm->redo();
                break;
            case SaveScript:
                if (AM_AGG_ViewMan* vm = viewMan())
                    vm->saveScript();
                break;
            case Idle:
                // Skips 20 to 1280 ms in one go, so that behaviour which waits for time to pass
                // gets its turn.
                nowMs += 20u * (1u + in.next() % 64u);
                idle();
                break;
            // The modulo keeps this value from occurring; the case is there so the switch names
            // all enumerators.
            case OpCount:
                break;
            }
            // Gives the editor one more idle call after the operation, with the clock 20 ms
            // further on.
            idle();
        }
    }

private:
    // A made-up parent window number, handed over in the pointer argument of effEditOpen. It is
    // not the address of an object.
    static constexpr uintptr_t kParent = 0x400001;
    // Bounds the time a long input can take.
    static constexpr int kMaxSteps = 400;

    // Looked up on each use and not stored, because an operation may change or remove the editor.
    // The result can be null, and viewMan passes that on.
    AM_VST_Editor* editor() const { return vst ? static_cast<AM_VST_Editor*>(vst->getEditor()) : nullptr; }
    AM_AGG_ViewMan* viewMan() const { return editor() ? editor()->getViewMan() : nullptr; }

    void idle()
    {
        nowMs += 20;
        dispatch(effect, effEditIdle);
    }

    // Bits 0, 1 and 2 stand for Shift, Control and Alt and higher bits are ignored, so 5 is Shift
    // with Alt.
    static uint32_t modifiers(uint8_t b)
    {
        uint32_t m = 0;
        if (b & 1)
            m |= platform::UiMod_Shift;
        if (b & 2)
            m |= platform::UiMod_Control;
        if (b & 4)
            m |= platform::UiMod_Alt;
        return m;
    }

    // A point of the editor window from two bytes.
    void pointer(Input& in)
    {
        // The effect writes the address of its own rectangle into rect. If it leaves it null, the
        // size counts as 1 by 1 and the point is 0, 0.
        ERect* rect = nullptr;
        dispatch(effect, effEditGetRect, 0, 0, &rect);
        const int width = rect ? std::max(1, rect->right - rect->left) : 1;
        const int height = rect ? std::max(1, rect->bottom - rect->top) : 1;
        // Scaling by 256 keeps the point inside the window: byte 255 at a width of 800 gives 796.
        x = in.next() * width / 256;
        y = in.next() * height / 256;
    }

    // Builds an event at the current pointer position and time. Window and root coordinates are
    // the same, which treats the editor as lying at the screen origin. Without an editor the
    // window is 0, and deliver drops such an event.
    UiEvent event(UiEventType type) const
    {
        UiEvent e;
        e.type = type;
        e.window = editor() ? editor()->getEditorWindow() : 0;
        e.x = x;
        e.y = y;
        e.rootX = x;
        e.rootY = y;
        e.timeMs = nowMs;
        return e;
    }
    void post(UiEventType type, int button, uint32_t mods)
    {
        UiEvent e = event(type);
        e.button = button;
        e.modifiers = mods;
        deliver(e);
    }
    // Hands one event to the headless connection and then calls the editor's idle, so the event
    // can be handled before the next one is made. The clock advances after the event was stamped.
    void deliver(const UiEvent& e)
    {
        if (!connection || !e.window)
            return;
        connection->setPointer(e.rootX, e.rootY); // menus open at the pointer
        connection->post(e);
        nowMs += 5;
        dispatch(effect, effEditIdle);
    }

    // The visible controls of the editor in tree order.
    std::vector<AM_ViewControl*> visibleControls(const char* typeName = nullptr) const
    {
        std::vector<AM_ViewControl*> found;
        AM_AGG_ViewMan* vm = viewMan();
        if (!vm)
            return found;
        // A lambda cannot refer to itself by name, so it receives itself as self; the recursion
        // also needs the written return type.
        auto walk = [&](auto& self, AM_ViewControl* first) -> void {
            for (AM_ViewControl* c = first; c && found.size() < 4096; c = c->getNextSiblingControl()) {
                // Skipping a hidden control skips its children too, even if they are marked
                // visible themselves.
                if (!c->isVisible(false))
                    continue;
                const AM_ControlTypeRecord* type = c->getTypeRecord();
                if (!typeName || (type && std::string(type->name) == typeName))
                    found.push_back(c);
                // Children are searched whether or not the parent matched the type name, so a
                // match is found at any depth.
                self(self, c->getFirstChildControl());
            }
        };
        walk(walk, vm->getRootPane());
        return found;
    }
    bool aimAt(AM_ViewControl* control)
    {
        AM_AGG_ViewMan* vm = viewMan();
        if (!control || !vm)
            return false;
        // Bounds are in unscaled units and the pointer in window pixels: a control at x 10 with
        // width 40 at scale 1.5 is hit at (10 + 20) * 1.5 = 45. A scale that is not positive
        // counts as 1.
        const float scale = vm->getGuiScale() > 0.0f ? vm->getGuiScale() : 1.0f;
        const AM_Rect b = control->getBounds();
        x = static_cast<int>((b.x + b.width / 2.0f) * scale);
        y = static_cast<int>((b.y + b.height / 2.0f) * scale);
        return true;
    }
    // The byte picks a control by its place in tree order, wrapping round when there are fewer.
    // With more than 256 controls, only the first 256 can be reached this way.
    bool aimAtControl(uint8_t k)
    {
        const std::vector<AM_ViewControl*> controls = visibleControls();
        return !controls.empty() && aimAt(controls[k % controls.size()]);
    }
    bool aimAtControlOfType(const char* typeName)
    {
        const std::vector<AM_ViewControl*> controls = visibleControls(typeName);
        return !controls.empty() && aimAt(controls.front());
    }

    void pickMenuItem(uint8_t level, uint8_t row)
    {
        AM_AGG_ViewMan* vm = viewMan();
        AM_PopupMenuWindow* menu = vm ? vm->getOpenMenu() : nullptr;
        if (!menu || menu->getOpenCount() <= 0)
            return;
        const int open = level % menu->getOpenCount();
        int px = 0;
        int py = 0;
        // Tries the wanted row and then lower numbers until one has a centre, so a number past the
        // end of a short menu still finds a row. Row 70 starts as 6, since 70 % 64 is 6.
        for (int r = row; r >= 0; --r)
            if (menu->rowCentre(open, r % 64, px, py))
                break;
        // These events go straight to the menu's window and not through deliver, so the clock and
        // the connection's pointer stay as they are.
        for (UiEventType type : {UiEventType::Motion, UiEventType::ButtonDown, UiEventType::ButtonUp}) {
            UiEvent e;
            e.type = type;
            e.window = menu->getOpenWindow(open);
            e.x = px;
            e.y = py;
            e.button = 1;
            e.timeMs = nowMs;
            connection->post(e);
            dispatch(effect, effEditIdle);
            // An event can close the menu; the loop then has to stop before it asks menu for a
            // window again.
            if (!vm->getOpenMenu())
                break;
        }
    }

    platform::UiWindow lastDialog() const
    {
        if (!connection)
            return 0;
        // Searches from the back, so of several dialogs the one listed last is used. The result is
        // 0 if there is none.
        for (auto w = connection->all().rbegin(); w != connection->all().rend(); ++w)
            if (w->kind == 2)
                return w->handle;
        return 0;
    }
    platform::UiWindow windowOfText() const
    {
        // An open dialog takes the text ahead of the editor window.
        const platform::UiWindow dialog = lastDialog();
        return dialog ? dialog : editor() ? editor()->getEditorWindow() : 0;
    }

    // Up to 16 characters typed into window: digits, letters, signs and, from 0xf0 on, a few non-ASCII ones.
    void typeText(Input& in, platform::UiWindow window)
    {
        // The count runs from 0 to 16. If window is 0, the count byte is used up but the character
        // bytes are left for the following operations.
        const int count = in.next() % 17;
        for (int i = 0; i < count && window; ++i) {
            const uint8_t b = in.next();
            UiEvent e = event(UiEventType::Key);
            e.window = window;
            // Bytes below 0xf0 map to printable ASCII, 0x20 to 0x7e: 0x41 becomes 0x61, the letter
            // a. From 0xf0 on, the low four bits select a code point, from U+00E0 for 0xf0 to
            // U+059F for 0xff.
            e.character = b >= 0xf0 ? static_cast<char32_t>(0xe0 + (b & 0x0f) * 0x51) : static_cast<char32_t>(0x20 + b % 0x5f);
            deliver(e);
        }
    }

    AEffect* effect;
    AM_VST_base* vst = nullptr;
    // The pointer position in window pixels. It carries over between operations, so a move, a
    // press and a release can act together as a drag.
    int x = 0;
    int y = 0;
};

} // namespace

// The fuzzing engine calls this once before the first input. The tick source and the connection
// factory set here stay in force for all inputs.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ScratchHome::get();
    // No helper program (link opener, file manager) is ever started: PATH names an empty folder.
    const std::string bin = fuzz::ScratchHome::get().root() + "/bin";
    fs::create_directories(bin);
    ::setenv("PATH", bin.c_str(), 1);
    platform::setTickSource(fakeTicks);
    // Has to be set before an editor opens, so that the editor gets the headless connection.
    AM_AGG_ViewMan::setConnectionFactory(makeHeadless);
    return 0;
}

// Runs one complete life of the plugin per input. Folders and clock are reset before the effect is
// created, so that it starts from the same state each time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!data || size < 1)
        return 0;
    resetFolders();
    nowMs = 1000;
    AEffect* effect = VSTPluginMain(hostCallback);
    if (!effect)
        return 0;
    dispatch(effect, effOpen);
    // Sample rate and block size are set while processing is still off, the order in which a host
    // prepares an effect.
    dispatch(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(effect, effSetBlockSize, 0, 64);
    dispatch(effect, effMainsChanged, 0, 1);
    Input in(data, size);
    // The first byte is used up here for the flag, so the operations start at the second byte.
    const uint8_t first = in.next();
    if (first & 1) {
        // The design flag: the editor opens in design mode with the design tools.
        if (auto* vst = static_cast<AM_VST_base*>(AudioEffect::fromAeffect(effect)); vst && vst->getAudioMan())
            vst->getAudioMan()->setDebugFlag(0, 1);
    }
    {
        // The inner block ends the session before the effect it points to is closed.
        Session session(effect);
        if (session.open()) {
            session.run(in);
            session.close();
        }
    }
    dispatch(effect, effMainsChanged, 0, 0);
    dispatch(effect, effClose);
    // The pointer must not carry over into the next input, where deliver and lastDialog would take
    // it for a live connection.
    connection = nullptr;
    return 0;
}
