#pragma once
// A small editor around the control base: a fake view manager (AM_ViewControlHost), a view interface over a
// table of parameter records with a value per parameter, a test control with two ports, a listener port, colour,
// graphic slots and a property table, a label child and inspector rows.

#include "gui/AM_Menu.h"
#include "gui/AM_ValueToStringObject.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewControlHost.h"
#include "gui/AM_View_Interface.h"

#include "AudioModulesFrame/AM_EngineRecords.h"
#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Object.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rig
{

// ---- View manager ----------------------------------------------------------------------------------------------

struct FakeHost : AM_ViewControlHost
{
    // Not owned; stays null until Editor or the test sets it.
    AM_View_Interface* viewInterface = nullptr;
    // Controls get this object's address through setHost, so keep the FakeHost alive longer than
    // the controls made with it.
    AM_ObjectHost objects{200};
    AM_ValueDisplayRecord records[2];
    int publishCount = 0;
    // Rectangles pile up in call order and are neither merged nor cleared here; a test that wants
    // only later ones clears the vector itself.
    std::vector<AM_Rect> dirty;
    // The three tables hold borrowed pointers that the test fills in; a name without an entry is
    // answered with null.
    std::map<std::string, AM_Colour*> colourTable;
    std::map<std::string, AM_Graphic*> graphicTable;
    std::map<std::string, AM_ValueToStringObject*> formatterTable;
    std::vector<AM_Graphic*> acquired;
    AM_ViewControl* root = nullptr;
    AM_ViewControl* selection = nullptr;
    // Controls prepared by the test, keyed by type name; createControl hands each entry out once.
    std::map<std::string, AM_ViewControl*> createdByType;
    bool propagation = false;
    bool suppressed = false;
    int typeSize = 0; // reported for every registered factory
    // The timer and display requests are only counted; nothing in the host calls timerTick in
    // response.
    int timerRequests = 0;
    int timerUpdates = 0;
    int displayUpdates = 0;

    // The result is just a handle: no AM_ViewMan lives at that address, so it must not be
    // dereferenced as one. It becomes usable again when the resolver set by install() casts it
    // back to FakeHost.
    AM_ViewMan* asViewMan() { return reinterpret_cast<AM_ViewMan*>(this); }

    AM_View_Interface* getViewInterface() override { return viewInterface; }
    AM_Colour* findColour(const char* name) override { return lookup(colourTable, name); }
    AM_Graphic* findGraphic(const char* name) override { return lookup(graphicTable, name); }
    AM_ValueToStringObject* findValueFormatter(const char* name) override { return lookup(formatterTable, name); }
    void acquireGraphic(AM_Graphic* graphic) override { acquired.push_back(graphic); }
    // The requested bounds are ignored, so the control keeps those it was prepared with.
    AM_ViewControl* createControl(const char* type, const AM_Rect*) override
    {
        auto it = createdByType.find(type ? type : "");
        if (it == createdByType.end())
            return nullptr;
        AM_ViewControl* made = it->second;
        // Removing the entry makes a second request for the same type return null unless the test
        // adds another. The pointer is read out first because erase invalidates the iterator.
        createdByType.erase(it);
        return made;
    }
    int getControlTypeSize(AM_ControlFactory factory) override { return factory ? typeSize : 0; }
    // Only sets the object host. getRootPane keeps returning whatever the test put into root, so
    // adding a pane here does not change it.
    void addRootPane(AM_ViewControl* control, bool) override { control->setHost(&objects); }
    AM_ViewControl* getRootPane() override { return root; }
    void requestTimerChainUpdate() override { ++timerRequests; }
    void updateTimerChain() override { ++timerUpdates; }
    void updateDisplayChain() override { ++displayUpdates; }
    bool isValueReportSuppressed() override { return suppressed; }
    // Null for an index other than 0 or 1, matching the two records held.
    AM_ValueDisplayRecord* getValueDisplayRecord(int index) override
    {
        return index == 0 || index == 1 ? &records[index] : nullptr;
    }
    // Index must be 0 or 1, as it goes straight into the array. The count rises on each call, even
    // when shown does not change, so repeated publishing can be detected.
    void publishValueDisplay(int index, bool shown) override
    {
        records[index].shown = shown ? 1 : 0;
        ++publishCount;
    }
    AM_ViewControl* getSelection() override { return selection; }
    bool isPropagationEnabled() override { return propagation; }
    void invalidateRect(const AM_Rect& rect) override { dirty.push_back(rect); }

    // Menus and MIDI learn: the menu under construction (item 0 the header) and what was asked.
    std::vector<AM_MenuItem> menuItems;
    // Runs parallel to menuItems: text n belongs to item n, with the header's text at 0.
    std::vector<std::string> menuTexts;
    int menuId = -1;
    AM_ViewControl* menuOwner = nullptr;
    // Runs inside showMenu, while the finished menu is still in place, so a test can inspect the
    // items or act on the owner at that moment.
    std::function<void()> onShowMenu;
    std::vector<int> learnStarted;
    std::vector<int> learnStopped;
    // Drops the previous menu and leaves just the header, so the first item added gets index 1.
    // submenuCount is not reset, so submenu numbers run on from one menu to the next.
    void beginMenu(AM_ViewControl* owner, const AM_Point&, int id) override
    {
        menuOwner = owner;
        menuId = id;
        menuItems.assign(1, AM_MenuItem{});
        menuTexts.assign(1, "MainMenu");
    }
    int addMenuItem(int submenu, uint32_t command, const char* text, int64_t value, uint32_t flags,
                    void* data) override
    {
        AM_MenuItem item;
        // The submenu number shares the flags word; masking it keeps a large or negative number
        // from spilling into the other flag bits.
        item.flags = flags | (static_cast<uint32_t>(submenu) & AM_MenuItem_SubmenuMask);
        item.command = static_cast<int32_t>(command);
        item.data = data;
        item.value = value;
        menuItems.push_back(item);
        // Null text is stored as an empty string, so both vectors grow together and their indices
        // stay aligned.
        menuTexts.emplace_back(text ? text : "");
        // Index of the new item: with only the header present the size goes from 1 to 2 and 1 is
        // returned.
        return static_cast<int>(menuItems.size()) - 1;
    }
    // Adds the entry that opens the submenu to its parent, then returns the submenu's number
    // rather than the entry's item index. That number, starting at 1, is what later addMenuItem
    // calls pass as submenu.
    int addSubMenu(int parent, const char* text, int64_t value) override
    {
        addMenuItem(parent, 0, text, value, AM_MenuItem_OpensSubmenu, nullptr);
        return ++submenuCount;
    }
    bool showMenu() override
    {
        if (onShowMenu)
            onShowMenu();
        return false;
    }
    // The pointer refers into menuItems, so adding an item or beginning a new menu can invalidate
    // it.
    const AM_MenuItem* getMenuItem(int index) override
    {
        return index >= 0 && index < static_cast<int>(menuItems.size()) ? &menuItems[static_cast<size_t>(index)]
                                                                         : nullptr;
    }
    void startMidiLearn(int index) override { learnStarted.push_back(index); }
    // Text entry: what a control asked to edit.
    AM_ViewControl* textRequester = nullptr;
    char* textBuffer = nullptr;
    int textCapacity = 0;
    void* textUserData = nullptr;
    // Keeps the caller's buffer pointer without copying the text, so a test can write the typed
    // text into the requester's own buffer. The buffer has to stay alive until then.
    void openTextEntry(AM_ViewControl* requester, int maxLength, char* buffer, void* userData, bool) override
    {
        textRequester = requester;
        textCapacity = maxLength;
        textBuffer = buffer;
        textUserData = userData;
    }
    void stopMidiLearn(int index) override { learnStopped.push_back(index); }
    int submenuCount = 0;

    // Needs an exactly equal rectangle; a larger one that covers rect does not count.
    bool wasDirty(const AM_Rect& rect) const
    {
        for (const AM_Rect& r : dirty)
            if (r == rect)
                return true;
        return false;
    }

    // The lambda captures nothing, so it can be passed as a plain function. It casts back to
    // FakeHost, the type asViewMan started from, and only then converts to the base; casting
    // directly to AM_ViewControlHost would skip that conversion.
    static void install()
    {
        AM_ViewControlHost::setResolver(
            [](AM_ViewMan* v) -> AM_ViewControlHost* { return reinterpret_cast<FakeHost*>(v); });
    }
    static void uninstall() { AM_ViewControlHost::setResolver(nullptr); }

private:
    template <class T> static T* lookup(const std::map<std::string, T*>& table, const char* name)
    {
        // A std::string must not be built from a null pointer, so a null name is looked up as the
        // empty key.
        auto it = table.find(name ? name : "");
        return it == table.end() ? nullptr : it->second;
    }
};

// Distinct colour and graphic addresses for slots that are stored and compared, never used.
template <class T> T* fakeObject(int n)
{
    // One array per T, so n runs from 0 to 63 and equal n gives equal addresses within a type. The
    // addresses are a byte apart and need not be aligned for T.
    static char storage[64];
    return reinterpret_cast<T*>(&storage[n]);
}

// ---- View interface --------------------------------------------------------------------------------------------

inline AM_ParameterInfo parameter(int index, const char* shortName, const char* longName, int32_t type, float minimum,
                                  float maximum, int module)
{
    // Zeroing first matters for the names: strncpy stops one byte short of the field's end, so a
    // long name is cut and still ends in a terminator.
    AM_ParameterInfo p{};
    p.index = index;
    std::strncpy(p.shortName, shortName, sizeof p.shortName - 1);
    std::strncpy(p.longName, longName, sizeof p.longName - 1);
    p.type = type;
    p.minValue = minimum;
    p.maxValue = maximum;
    p.moduleIndex = module;
    p.publishedIndex = -1;
    return p;
}

// getParameterInfo, getParameterValue and record hand out addresses inside the vectors, so growing
// or replacing params or values invalidates pointers obtained earlier.
class FakeViewInterface : public AM_View_Interface
{
public:
    std::vector<AM_ParameterInfo> params;
    std::vector<float> values;
    std::vector<AM_ModuleInfo> modules;
    // Every value passed to this class's setParameter, in order and with repeats, so tests can
    // check both how often and what a control sent.
    std::vector<std::pair<int, float>> sent; // setParameter calls

    // Module "Main" (0): Gain (1, 0..10), Mode (0), Level (meter), Pan (2) ... "Bank" (1): a few more.
    FakeViewInterface()
    {
        addModule("Main", "Main Module");
        addModule("Bank", "Bank Module");
        params = {
            parameter(0, "Gain", "Main Gain", k_continuous, 0.0f, 10.0f, 0),
            parameter(1, "Mode", "Main Mode", k_integer, 0.0f, 3.0f, 0),
            parameter(2, "Level", "Output Level", k_meter, 0.0f, 1.0f, 0),
            parameter(3, "Pan", "Main Pan", k_xyCoordinate, -1.0f, 1.0f, 0),
            parameter(4, "Blk", "Data Block", 0x104, 0.0f, 16.0f, 0),
            parameter(5, "B0", "Bank Zero", k_continuous, 0.0f, 1.0f, 1),
            parameter(6, "B1", "Bank One", k_continuous, 0.0f, 1.0f, 1),
            parameter(7, "B2", "Bank Two", k_continuous, 0.0f, 1.0f, 1),
            parameter(8, "B3", "Bank Three", k_continuous, 0.0f, 1.0f, 1),
        };
        // One value per parameter. A test that replaces params has to resize values as well, or
        // setParameter may index past the end.
        values.assign(params.size(), 0.0f);
    }

    void addModule(const char* shortName, const char* longName)
    {
        AM_ModuleInfo m{};
        std::strncpy(m.shortName, shortName, sizeof m.shortName - 1);
        std::strncpy(m.longName, longName, sizeof m.longName - 1);
        // Taken before the push, so the index equals the position in the vector: "Main" gets 0 and
        // "Bank" 1.
        m.moduleIndex = static_cast<int32_t>(modules.size());
        modules.push_back(m);
    }

    // The module table is handed over as a raw pointer into modules and is in place before attach.
    // Adding a module later can move that storage, so build has to be called again afterwards.
    void build(AM_ViewMan* viewMan)
    {
        resetFindParameterHintForTesting();
        setModuleTable(modules.data(), static_cast<int>(modules.size()));
        attach(viewMan);
    }

    int getNumParameters(bool) override { return static_cast<int>(params.size()); }
    AM_ParameterInfo* getParameterInfo(int index, bool) override
    {
        return index >= 0 && index < static_cast<int>(params.size()) ? &params[static_cast<size_t>(index)] : nullptr;
    }
    int getNumModules() override { return static_cast<int>(modules.size()); }
    const float* getParameterValue(int index, AM_ViewControl*) override
    {
        return index >= 0 && index < static_cast<int>(values.size()) ? &values[static_cast<size_t>(index)] : nullptr;
    }
    // As an adapter: the engine takes the value, then every listening port is told.
    void setParameter(int index, const float* value) override
    {
        sent.emplace_back(index, *value);
        // Stored before the ports are told, so a listener that reads the parameter back during the
        // notification sees the new value. The index is not checked and must be valid.
        values[static_cast<size_t>(index)] = *value;
        parameterChanged(index, value);
    }

    // Value names of integer parameters (row n names minimum + n); others read as the base formats them.
    std::map<int, std::vector<std::string>> valueNames;
    void getParameterText(int index, const float* value, char* out, int capacity) override
    {
        auto names = valueNames.find(index);
        if (names != valueNames.end() && value && capacity > 0)
        {
            // Row by distance from the minimum, cut to a whole number: with a minimum of 1, the
            // value 3 gives row 2. A row beyond the list falls through to the base's formatting.
            const int row = static_cast<int>(*value - params[static_cast<size_t>(index)].minValue);
            if (row >= 0 && row < static_cast<int>(names->second.size()))
            {
                std::snprintf(out, static_cast<size_t>(capacity), "%s", names->second[static_cast<size_t>(row)].c_str());
                return;
            }
        }
        AM_View_Interface::getParameterText(index, value, out, capacity);
    }

    // Unlike getParameterInfo, does no range check; the index must exist.
    AM_ParameterInfo* record(int index) { return &params[static_cast<size_t>(index)]; }
};

// The fake interface with block parameters (curves, tables, envelopes, scales): a block parameter's bytes live
// here; a value set on it takes as many bytes as the parameter declares, as the engine does, is counted, and is
// reported to the listening ports as the stored copy.
class BlockViewInterface : public FakeViewInterface
{
public:
    // Makes parameter index a block of that many bytes, all 0 (room for at least what it declares).
    void addBlock(int index, size_t bytes) { blocks[index].assign(bytes, 0); }
    // A null result also serves as the test for "not a block", on which getParameterValue and
    // setParameter choose between block storage and the plain float path.
    std::vector<uint8_t>* block(int index)
    {
        auto found = blocks.find(index);
        return found == blocks.end() ? nullptr : &found->second;
    }
    const std::vector<uint8_t>* block(int index) const
    {
        auto found = blocks.find(index);
        return found == blocks.end() ? nullptr : &found->second;
    }
    // Values set on block parameter index; on all blocks.
    int blockSends(int index) const
    {
        // Uses find because operator[] would insert an entry and is not available on a const map;
        // an index never sent counts as 0.
        auto found = sends.find(index);
        return found == sends.end() ? 0 : found->second;
    }
    int allBlockSends() const
    {
        int total = 0;
        for (const auto& [index, count] : sends)
            total += count;
        return total;
    }

    const float* getParameterValue(int index, AM_ViewControl* caller) override
    {
        // The bytes are only typed as float to fit the interface; the caller has to know the
        // parameter is a block and read them accordingly.
        if (auto* b = block(index))
            return reinterpret_cast<const float*>(b->data());
        return FakeViewInterface::getParameterValue(index, caller);
    }
    void setParameter(int index, const float* value) override
    {
        if (auto* b = block(index))
        {
            // For a block, maxValue holds its byte count: "Blk" declares 16. The copy is also
            // limited by the storage, so after addBlock(4, 8) only 8 bytes are taken. The source
            // must be at least as long as what is copied.
            const size_t declared = static_cast<size_t>(params[static_cast<size_t>(index)].maxValue);
            std::memcpy(b->data(), value, std::min(declared, b->size()));
            // Block values are counted here and do not appear in sent or values, which only the
            // plain path fills.
            ++sends[index];
            parameterChanged(index, reinterpret_cast<const float*>(b->data()));
            return;
        }
        FakeViewInterface::setParameter(index, value);
    }

private:
    std::map<int, std::vector<uint8_t>> blocks;
    std::map<int, int> sends;
};

// ---- Controls --------------------------------------------------------------------------------------------------

inline const int32_t kValueTypes[] = {k_integer, k_continuous, k_xyCoordinate};
inline const int32_t kAnyTypes[] = {k_integer, k_continuous, k_xyCoordinate, k_meter, AM_ParamType_LevelBlock};
// The 3 and 5 are the lengths of the two type arrays and must change with them.
inline const AM_PortDesc kPorts[] = {{0, "Value", 3, kValueTypes}, {1, "Extra", 5, kAnyTypes}};
inline const AM_PortDesc kListenerPorts[] = {{0, "Follow", 0, nullptr}, {1, "Second", 0, nullptr}};
inline const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Text"};
inline const AM_ViewControl::SlotName kGraphicSlots[] = {"Face"};
inline const char kModeKeywords[][AM_PropertyDesc::kKeywordSize] = {"Off", "On", "Auto", ""};

// Declared ahead because testType stores its address and TestControl's constructor passes it to
// setFactory, while its body needs the complete class.
AM_ViewControl* makeTestControl(AM_ViewMan* viewMan, const AM_Rect& bounds);
inline AM_ControlTypeRecord testType = {"TestCtl", 30.0f, 20.0f, 0x1700, makeTestControl, nullptr, 0};

class TestControl : public AM_ViewControl
{
public:
    // The counts given to setup (2 ports, 2 listener ports, 2 colour slots, 1 graphic slot) must
    // match the arrays above. Pass timer as true for a control that asks for ticks.
    TestControl(AM_ViewMan* viewMan, const AM_Rect& b, bool timer = false)
        : AM_ViewControl(viewMan, b)
    {
        setFactory(makeTestControl);
        setup(0, 2, kPorts, 2, kListenerPorts, 2, kColourSlots, 1, kGraphicSlots, timer);
    }

    const AM_ControlTypeRecord* getTypeRecord() const override { return &testType; }
    // A null value is recorded as -1, so a test that must tell null from a real value should avoid
    // sending -1.
    void listenerValueChanged(int i, const float* value) override { heard.emplace_back(i, value ? *value : -1.0f); }
    void timerTick() override { ++ticks; }

    // Writes all six entries whatever shownProperties says and only limits the returned count, so
    // the array passed in needs room for six. The entries point at this control's members and must
    // not be used after it is gone.
    int describeProperties(AM_PropertyDesc* e) override
    {
        int n = 0;
        // For the numeric and bool entries the seventh value equals the member's initial value,
        // such as 0.5 for fine and 3 for count; change both together.
        e[n++] = {AM_PropertyKind_Float, "fine", nullptr, &fine, 0.0f, 10.0f, 0.5f, 0.001f};
        e[n++] = {AM_PropertyKind_Float, "coarse", nullptr, &coarse, 0.0f, 10.0f, 0.0f, 0.1f};
        e[n++] = {AM_PropertyKind_Integer, "mode", kModeKeywords, &mode, 0.0f, 1.0f, 0.0f, 1.0f};
        e[n++] = {AM_PropertyKind_Integer, "count", nullptr, &count, 0.0f, 100.0f, 3.0f, 1.0f};
        e[n++] = {AM_PropertyKind_Text, "caption", nullptr, caption, 0.0f, sizeof caption, 0.0f, 0.0f};
        e[n++] = {AM_PropertyKind_Bool, "shadow", nullptr, &shadow, 0.0f, 1.0f, 1.0f, 1.0f};
        return std::min(n, shownProperties);
    }

    // Larger than the table, so everything is reported by default; 2 would report only "fine" and
    // "coarse".
    int shownProperties = 100;
    std::vector<std::pair<int, float>> heard;
    int ticks = 0;

    float fine = 0.5f;
    float coarse = 0.0f;
    int32_t mode = 0;
    int32_t count = 3;
    char caption[16] = {};
    // Both are char arrays, so no padding separates them: a 17th byte written to caption would
    // replace the 'c' here.
    char canary[4] = {'c', 'a', 'n', 'y'}; // right behind the caption buffer
    bool shadow = true;

    AM_ControlPort* link(int i) const { return getListenerLink(i); }
};

// A parent that records wheels passed up to it.
class WheelParent : public TestControl
{
public:
    using TestControl::TestControl;
    bool mouseWheel(const AM_Point&, float, uint32_t) override
    {
        ++wheels;
        return true;
    }
    int wheels = 0;
};

inline AM_ViewControl* makeTestControl(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new TestControl(viewMan, bounds);
}

// A child label whose text the base sets through AM_LabelText.
class TestLabel : public AM_ViewControl, public AM_LabelText
{
public:
    explicit TestLabel(AM_ViewMan* viewMan)
        : AM_ViewControl(viewMan, AM_Rect{0, 0, 64, 12})
    {
        setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
    }
    void setText(const char* value) override { text = value ? value : ""; }
    // The pointer is valid only until the next setText.
    const char* getText() override { return text.c_str(); }
    void setParentLabel(bool on) override { parentLabel = on; }

    std::string text;
    bool parentLabel = false;
};

// An inspector row, rider or pane: records what the base binds to it.
class Row : public AM_ViewControl, public AM_InspectorRow
{
public:
    Row(AM_ViewMan* viewMan, const AM_Rect& b, const char* rowName = "")
        : AM_ViewControl(viewMan, b)
    {
        setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, false);
        setName(rowName);
    }

    void showColourSlot(AM_ViewControl* control, int slot) override { bind("colour", control, slot); }
    void showGraphicSlot(AM_ViewControl* control, int slot) override { bind("graphic", control, slot); }
    void showPort(AM_ViewControl* control, int port) override { bind("port", control, port); }
    void showProperty(AM_ViewControl* control, const AM_PropertyDesc& entry) override
    {
        // A property has no slot number, so -1 is recorded; that stays distinct from -2, which
        // means nothing was bound yet.
        bind("property", control, -1);
        // Copied, so it remains readable after the caller's descriptor is gone, though the
        // pointers inside it still refer to the control.
        property = entry;
    }
    void showText(AM_ViewControl* control, char* textBuffer, int maxLength, const char* label) override
    {
        // For text, boundIndex carries the maximum length instead of a slot.
        bind("text", control, maxLength);
        boundText = textBuffer;
        textLabel = label ? label : "";
    }
    // Notes colour slot messages and then passes every message on to the base, so the normal
    // handling still takes place.
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override
    {
        if (message == AM_Message_ColourSlot)
        {
            colourMessages.push_back(value);
            colourData = data;
        }
        AM_ViewControl::receiveMessage(sender, message, value, data);
    }
    const char* getLayerName(int) override { return layerName.empty() ? nullptr : layerName.c_str(); }
    // Stored in eight bits, so a layer outside 0 to 255 wraps: 256 becomes 0.
    void setCurrentLayer(int layer) { currentLayer = static_cast<uint8_t>(layer); }
    // Writes the field directly, skipping whatever setVisible would do besides.
    void setVisibleField(bool on) { visible = on; }

    std::string kind;
    AM_ViewControl* boundControl = nullptr;
    int boundIndex = -2;
    AM_PropertyDesc property{};
    char* boundText = nullptr;
    std::string textLabel;
    std::vector<int> colourMessages;
    void* colourData = nullptr;
    std::string layerName;

private:
    // Each binding overwrites the last, so only the most recent one can be checked.
    void bind(const char* what, AM_ViewControl* control, int index)
    {
        kind = what;
        boundControl = control;
        boundIndex = index;
    }
};

// Collects what a writer puts into a FILE*.
class ScriptCapture
{
public:
    // open_memstream allocates and grows the buffer itself; buffer and size are up to date only
    // after a flush or close.
    ScriptCapture() { file = open_memstream(&buffer, &size); }
    ~ScriptCapture()
    {
        if (file)
            std::fclose(file);
        // Freed after the close, since closing the stream may still write to the buffer or move
        // it. The memory belongs to the caller of open_memstream, and freeing null is harmless.
        std::free(buffer);
    }
    // A copy would close the same stream and free the same buffer a second time.
    ScriptCapture(const ScriptCapture&) = delete;
    ScriptCapture& operator=(const ScriptCapture&) = delete;

    FILE* get() { return file; }
    std::string text()
    {
        // Without the flush, buffer and size could miss the latest output. Needs an open stream.
        std::fflush(file);
        return std::string(buffer, size);
    }

private:
    FILE* file = nullptr;
    char* buffer = nullptr;
    size_t size = 0;
};

// The fixture's editor: host, view interface (attached) and the resolver installed while it lives.
struct Editor
{
    // Declared first, so it is destroyed last and the view interface attached to it goes before
    // it.
    FakeHost host;
    FakeViewInterface viewInterface;
    AM_ValueToStringObject generic{nullptr, "generic"};
    AM_ValueToStringObject percent{nullptr, "percent"};

    Editor()
    {
        FakeHost::install();
        host.viewInterface = &viewInterface;
        host.formatterTable["generic"] = &generic;
        host.formatterTable["percent"] = &percent;
        viewInterface.build(host.asViewMan());
    }
    ~Editor() { FakeHost::uninstall(); }

    // A control on the editor's object host, visible.
    template <class T = TestControl, class... A> std::unique_ptr<T> make(const AM_Rect& b, A&&... args)
    {
        auto control = std::make_unique<T>(host.asViewMan(), b, std::forward<A>(args)...);
        control->setHost(&host.objects);
        control->setVisible(true, 0xffffffffu, false);
        return control;
    }
    AM_ViewMan* viewMan() { return host.asViewMan(); }
};

} // namespace rig
