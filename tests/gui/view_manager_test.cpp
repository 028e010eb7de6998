#include "gui/AM_ViewMan.h"

#include "foundation/AM_Debug.h"
#include "gui/AM_ValueToStringObject.h"
#include "gui/AM_View_Interface.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Filled through captureLog and emptied in SetUp. Tests that search for one particular line clear
// it again first, so that older output cannot satisfy or spoil the search.
std::string capturedLog;
void captureLog(const char* text, int length)
{
    // Appends by the given length, so the text is not required to end in a zero byte.
    capturedLog.append(text, static_cast<size_t>(length));
}

// Records what the view manager asks of the drawing context.
class RecordingContext : public AM_Context
{
public:
    void strokePolyline(const float*, int, float, bool) override {}
    void beginPaint() override { calls.push_back("begin"); }
    void endPaint() override { calls.push_back("end"); }
    // Notes the rectangle and still hands it to the base class, as pushClip and popClip do, so the
    // clip state kept there goes on following the calls.
    void clipTo(const AM_Rect& rect) override
    {
        clips.push_back(rect);
        AM_Context::clipTo(rect);
    }
    void pushClip() override
    {
        calls.push_back("push");
        AM_Context::pushClip();
    }
    void popClip() override
    {
        calls.push_back("pop");
        AM_Context::popClip();
    }
    void blitToWindow(const AM_Rect& rect) override { blits.push_back(rect); }
    // Only records. The scale is not passed on to the base class, so the context's own scale stays
    // as it was.
    void setScale(float newScale, float w, float h) override
    {
        scaleCalls.push_back({newScale, w, h});
    }

    std::vector<std::string> calls;
    std::vector<AM_Rect> clips;
    std::vector<AM_Rect> blits;
    std::vector<std::vector<float>> scaleCalls;
};

// A graphic that draws nothing. It carries just the name and theme that findGraphic selects by.
class TestGraphic : public AM_Graphic
{
public:
    TestGraphic(AM_ViewMan* viewMan, int theme, const char* graphicName) : AM_Graphic(viewMan, theme)
    {
        setName(graphicName);
    }
    void draw(AM_Context*, const AM_Rect&, float, float, float, AM_Colour*, AM_Colour*) override {}
};

// With context left null, redraw has nothing to draw on, so tests that don't set one exercise the
// bookkeeping alone. The switchTheme override records and then does the real work, while handleKey
// only records.
class TestViewMan : public AM_ViewMan
{
public:
    explicit TestViewMan(AM_View_Interface* vi = nullptr) : AM_ViewMan(vi, nullptr, nullptr) {}
    AM_Context* getContext() override { return context; }
    void switchTheme(int theme) override
    {
        switched.push_back(theme);
        AM_ViewMan::switchTheme(theme);
    }
    void handleKey(const char* shortcut, int) override { keys.push_back(shortcut ? shortcut : ""); }
    // Returns the occupied dirty slots in slot order. A slot counts from an area of 1 upwards, so
    // a queued rectangle of 0.5 by 10 (area 5) would show up here; its absence proves that the
    // manager turned it away.
    std::vector<AM_Rect> usedSlots() const
    {
        std::vector<AM_Rect> out;
        for (int i = 0; i < kDirtySlots; ++i)
            if (getDirtyRect(i).width * getDirtyRect(i).height >= 1.0f)
                out.push_back(getDirtyRect(i));
        return out;
    }
    void setMessageLabel(AM_ViewControl* label) { messageLabel = label; }
    void setCurrentTheme(int theme) { currentTheme = theme; }
    // What opening the editor does to the product's count.
    void countIn()
    {
        ++getInstanceRecord()->referenceCount;
        editorCounted = true;
    }

    AM_Context* context = nullptr;
    std::vector<int> switched;
    std::vector<std::string> keys;
};

// Records calls in place of an engine. attach still runs the base version so the interface is
// really connected, whereas resizeEditor, refreshModulationStates and setParameter stop here.
class FakeViewInterface : public AM_View_Interface
{
public:
    void attach(AM_ViewMan* manager) override
    {
        ++attachCount;
        AM_View_Interface::attach(manager);
    }
    void resizeEditor(int width, int height) override { resized.push_back({width, height}); }
    void refreshModulationStates(bool) override { ++refreshCount; }
    // Knows a single parameter, PCore/MidiC. Clearing hasMidiLearn makes even that one unknown,
    // which plays a product without MIDI learn.
    AM_ParameterInfo* findParameter(const char* module, const char* parameter) override
    {
        if (hasMidiLearn && std::strcmp(module, "PCore") == 0 && std::strcmp(parameter, "MidiC") == 0)
            return &midiLearn;
        return nullptr;
    }
    // Reads two values, so the pointer must reach at least two floats. The bits are kept as
    // integers because the learn call carries integers in float storage: a stored integer 1 reads
    // back as 1, while a real 1.0f would read as 1065353216.
    void setParameter(int index, const float* value) override
    {
        sent.push_back({index, std::bit_cast<int32_t>(value[0]), std::bit_cast<int32_t>(value[1])});
    }

    int attachCount = 0;
    int refreshCount = 0;
    bool hasMidiLearn = true;
    AM_ParameterInfo midiLearn{};
    std::vector<std::vector<int>> resized;
    std::vector<std::vector<int32_t>> sent;
};

class TestControl : public AM_ViewControl
{
public:
    // The extra flags are added to those the base constructor set. The state is forced to 0
    // because edit mode would keep the control out of the timer chain.
    TestControl(AM_ViewMan* viewMan, const AM_Rect& bounds, int32_t extraFlags = 0)
        : AM_ViewControl(viewMan, bounds)
    {
        flags |= extraFlags;
        stateFlags = 0; // play mode
    }
    void timerTick() override { ++ticks; }
    // Keeps value display and text entry messages whole, and page messages as "value:name", so
    // "1:#page1" means that #page1 is shown and "0:#page1" that it is left. For a page message,
    // data must be a C string. The base class then handles the message as usual.
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override
    {
        if (message == AM_Message_ValueDisplay || message == AM_Message_TextEntered)
            received.push_back({message, value, data});
        if (message == AM_Message_ShowPage)
            pages.push_back(std::to_string(value) + ":" + static_cast<const char*>(data));
        AM_ViewControl::receiveMessage(sender, message, value, data);
    }
    void drawOverlay(AM_Context*) override { ++overlayDraws; }
    void endEdit() override { ++endEdits; }

    // The data pointer is stored as it came and compared by address, so it shows which object was
    // passed, not what it held.
    struct Received
    {
        int message;
        int value;
        void* data;
    };
    int ticks = 0;
    int overlayDraws = 0;
    int endEdits = 0;
    std::vector<Received> received;
    std::vector<std::string> pages;
};

class ViewManTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        capturedLog.clear();
        AM_Debug::setDebuggerOutput(captureLog);
    }
    // These hooks are static and would outlive the test. The test body's local managers are
    // already destroyed at this point, so whatever their destructors log has still been captured.
    void TearDown() override
    {
        AM_Debug::setDebuggerOutput(nullptr);
        AM_ViewControlHost::setResolver(nullptr);
        AM_GuiObject::setObjectIdAllocator(nullptr);
    }

    // A view manager with a root pane of the given size at (0, 0).
    TestControl* addRoot(AM_ViewMan& vm, float w = 1000, float h = 1000)
    {
        // The second argument of addRootPane is false throughout these tests. The returned pointer
        // is for access only; no test deletes the pane.
        auto* root = new TestControl(&vm, {0, 0, w, h});
        vm.addRootPane(root, false);
        return root;
    }
};

TEST_F(ViewManTest, ConstructionSetsUpHostCountAndViewInterface)
{
    FakeViewInterface vi;
    // The count is shared by the whole process, so the test compares with the value found at the
    // start instead of expecting 1.
    const int before = AM_ViewMan::getInstanceCount();
    {
        // The manager lives in an inner block so that its destructor has run before the count is
        // checked again. The interface is declared outside it and therefore outlives it, an order
        // the other tests keep as well.
        TestViewMan vm(&vi);
        EXPECT_EQ(AM_ViewMan::getInstanceCount(), before + 1);
        ASSERT_NE(vm.getViewHost(), nullptr);
        EXPECT_STREQ(vm.getViewHost()->getName(), "ViewHost");
        EXPECT_EQ(vm.getViewHost()->getCapacity(), 3072);
        EXPECT_EQ(vm.getHost(), vm.getViewHost());
        EXPECT_EQ(vm.getFlags(), 0x200);
        EXPECT_STREQ(vm.getName(), "ViewMan");
        EXPECT_EQ(vi.attachCount, 1);
        EXPECT_EQ(vm.getGuiScale(), 1.0f);

        // Controls reach this view manager through the seam and take ids from it.
        EXPECT_EQ(AM_ViewControlHost::of(&vm), static_cast<AM_ViewControlHost*>(&vm));
        TestControl* root = addRoot(vm);
        TestControl* child = new TestControl(&vm, {1, 1, 5, 5});
        root->addChild(child, 0xffffffffu, false);
        // Ids rise in the order of construction: the root was created first, so its id is the
        // smaller one.
        EXPECT_LT(root->getObjectId(), child->getObjectId());
        EXPECT_EQ(child->getHost(), vm.getViewHost());

        // The first tick refreshes the modulation states once.
        vm.idle();
        vm.idle();
        EXPECT_EQ(vi.refreshCount, 1);
        // A request is needed for another refresh, since the second of the two ticks above did not
        // bring one. The next tick serves it.
        vm.requestModulationRefresh(2);
        vm.idle();
        EXPECT_EQ(vi.refreshCount, 2);
    }
    EXPECT_EQ(AM_ViewMan::getInstanceCount(), before);

    // A pointer that is no live view manager gets the neutral services, never a cast.
    int token = 0;
    AM_ViewControlHost* neutral = AM_ViewControlHost::of(reinterpret_cast<AM_ViewMan*>(&token));
    EXPECT_EQ(neutral->getRootPane(), nullptr);
}

TEST_F(ViewManTest, DirtyRectanglesMergeOrStaySeparate)
{
    struct Case
    {
        const char* what;
        std::vector<AM_Rect> invalidated;
        std::vector<AM_Rect> expected;
    };
    // Worked sizes: in the near case two areas of 100 become one of 220, and the 20 of added area
    // is accepted. The rectangle at -10 is shifted to 0 with its full width of 1005 and then cut
    // to 1000; a plain intersection would have left 995. At the bottom right, 1000 - 990 leaves a
    // width of 10 and 1000 - 995 a height of 5.
    const Case cases[] = {
        {"inside a queued one", {{0, 0, 100, 100}, {10, 10, 5, 5}}, {{0, 0, 100, 100}}},
        {"near: union below the slack", {{0, 0, 10, 10}, {12, 0, 10, 10}}, {{0, 0, 22, 10}}},
        {"far apart", {{0, 0, 10, 10}, {300, 300, 10, 10}}, {{0, 0, 10, 10}, {300, 300, 10, 10}}},
        {"queued one inside the new one", {{20, 20, 5, 5}, {0, 0, 100, 100}}, {{0, 0, 100, 100}}},
        {"width 0.5 is not queued", {{5, 5, 0.5f, 10}}, {}},
        {"1 by 1 is queued", {{5, 5, 1, 1}}, {{5, 5, 1, 1}}},
        {"left of the root: moved, then cut", {{-10, 0, 1005, 10}}, {{0, 0, 1000, 10}}},
        {"beyond the bottom right: cut", {{990, 995, 50, 50}}, {{990, 995, 10, 5}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets a new manager, so no rectangle queued by an earlier case can merge with
        // this one.
        TestViewMan vm;
        addRoot(vm);
        for (const AM_Rect& r : c.invalidated)
            vm.invalidateRect(&r);
        EXPECT_EQ(vm.usedSlots(), c.expected);
    }
}

TEST_F(ViewManTest, NinthFarRectangleGrowsTheCheapestSlot)
{
    TestViewMan vm;
    // The root is 4000 wide so that the rectangles, which reach up to x = 2910, are not cut.
    addRoot(vm, 4000, 4000);
    for (int i = 0; i < 8; ++i)
    {
        // Steps of 400 keep neighbours apart: joining two would cover 410 x 10 = 4100 for a drawn
        // area of 200. Eight such rectangles fill the list.
        const AM_Rect r{static_cast<float>(i) * 400.0f, 0, 10, 10};
        vm.invalidateRect(&r);
    }
    ASSERT_EQ(vm.usedSlots().size(), 8u);
    // Closest to the slot at x = 2800 (union 110 x 10 costs least); still far enough not to merge cheaply.
    const AM_Rect ninth{2900, 0, 10, 10};
    // No slot is free, so one has to grow. The slot at 2800 would go from an area of 100 to 1100,
    // the one at 2400 to 510 x 10 = 5100, so the first is taken and the others keep their size.
    vm.invalidateRect(&ninth);
    const auto slots = vm.usedSlots();
    ASSERT_EQ(slots.size(), 8u);
    // Searches the slots instead of comparing the whole list, so the test does not depend on which
    // slot holds which rectangle.
    EXPECT_NE(std::find(slots.begin(), slots.end(), AM_Rect{2800, 0, 110, 10}), slots.end());
    EXPECT_NE(std::find(slots.begin(), slots.end(), AM_Rect{2400, 0, 10, 10}), slots.end());
}

TEST_F(ViewManTest, ClipRectangleCutsInvalidatedAreas)
{
    TestViewMan vm;
    addRoot(vm);
    const AM_Rect clip{0, 0, 50, 50};
    vm.setClipRect(&clip);
    const AM_Rect outside{100, 100, 10, 10};
    vm.invalidateRect(&outside);
    EXPECT_TRUE(vm.usedSlots().empty());
    // Spans 40 to 60 in both directions and the clip ends at 50, so a 10 by 10 corner is left to
    // queue.
    const AM_Rect across{40, 40, 20, 20};
    vm.invalidateRect(&across);
    EXPECT_EQ(vm.usedSlots(), (std::vector<AM_Rect>{{40, 40, 10, 10}}));
    vm.setClipRect(nullptr);
    // The same rectangle that was dropped above is now accepted. It stays separate from the queued
    // corner because their union would be 70 x 70 = 4900 against a combined area of 200.
    vm.invalidateRect(&outside);
    EXPECT_EQ(vm.usedSlots().size(), 2u);
}

TEST_F(ViewManTest, RedrawDrawsQueuedRectanglesAndEmptiesTheList)
{
    RecordingContext context;
    TestViewMan vm;
    vm.context = &context;
    TestControl* root = addRoot(vm);
    // Registered as an overlay so that redraw calls its drawOverlay, which is counted below.
    EXPECT_EQ(vm.registerOverlay(root, true), 0);

    const AM_Rect a{5, 5, 1, 1};
    const AM_Rect b{500, 500, 20, 20};
    vm.invalidateRect(&a);
    vm.invalidateRect(&b);
    vm.redraw(nullptr);
    EXPECT_EQ(context.blits, (std::vector<AM_Rect>{a, b}));
    EXPECT_EQ(context.clips, (std::vector<AM_Rect>{a, b}));
    // One begin and end pair encloses the whole redraw, while each rectangle has its own push and
    // pop, so the clip of the first cannot narrow the second.
    EXPECT_EQ(context.calls, (std::vector<std::string>{"begin", "push", "pop", "push", "pop", "end"}));
    // The overlay is drawn once for each of the two rectangles, not once per redraw.
    EXPECT_EQ(root->overlayDraws, 2);
    EXPECT_TRUE(vm.usedSlots().empty());

    // Nothing queued: nothing blitted.
    context.blits.clear();
    vm.redraw(nullptr);
    EXPECT_TRUE(context.blits.empty());

    // Without a context nothing happens and the list is kept.
    vm.context = nullptr;
    vm.invalidateRect(&b);
    vm.redraw(nullptr);
    EXPECT_EQ(vm.usedSlots().size(), 1u);
}

TEST_F(ViewManTest, RedrawLeavesTheInputBlockRectangleUntouched)
{
    RecordingContext context;
    TestViewMan vm;
    vm.context = &context;
    addRoot(vm);
    const AM_Rect block{40, 40, 20, 20};
    vm.setInputBlockRect(&block);
    const AM_Rect r{0, 0, 100, 100};
    // A rectangle passed in is drawn directly, without having been invalidated first.
    vm.redraw(&r);
    // The area around the block falls into a full-width strip above, one below, then the parts
    // left and right of it. Their areas of 4000, 4000, 800 and 800 add up to 9600, which is 10000
    // less the block's 400, so nothing overlaps and nothing is left out. The comparison also fixes
    // this order.
    const std::vector<AM_Rect> pieces{{0, 0, 100, 40}, {0, 60, 100, 40}, {0, 40, 40, 20}, {60, 40, 40, 20}};
    EXPECT_EQ(context.blits, pieces);

    // A rectangle clear of the block is drawn whole.
    context.blits.clear();
    const AM_Rect clear{200, 200, 10, 10};
    vm.redraw(&clear);
    EXPECT_EQ(context.blits, (std::vector<AM_Rect>{clear}));
}

TEST_F(ViewManTest, GuiScaleResizesContextAndEditor)
{
    RecordingContext context;
    FakeViewInterface vi;
    TestViewMan vm(&vi);
    vm.context = &context;
    // The fractional width shows where rounding happens: 400.7 is cut to 400 before it is doubled,
    // giving 800. Scaling first would give 801.4 and an editor 801 wide.
    addRoot(vm, 400.7f, 300);
    vm.setGuiScale(2.0f);
    EXPECT_EQ(vm.getGuiScale(), 2.0f);
    EXPECT_EQ(vm.getInverseGuiScale(), 0.5f);
    ASSERT_EQ(context.scaleCalls.size(), 1u);
    EXPECT_EQ(context.scaleCalls[0], (std::vector<float>{2.0f, 800.0f, 600.0f}));
    EXPECT_EQ(vi.resized, (std::vector<std::vector<int>>{{800, 600}}));
    // Changing the scale also repaints at once, without a separate redraw call.
    EXPECT_FALSE(context.blits.empty());

    // The rescale is applied once more on the 20th tick, never again.
    vi.resized.clear();
    // Nineteen ticks stop just short of the repeat, so the single idle() after the loop is the
    // 20th.
    for (int i = 0; i < 19; ++i)
        vm.idle();
    EXPECT_TRUE(vi.resized.empty());
    vm.idle();
    EXPECT_EQ(vi.resized.size(), 1u);
    for (int i = 0; i < 30; ++i)
        vm.idle();
    EXPECT_EQ(vi.resized.size(), 1u);

    vm.setGuiScale(0.0f); // refused: the inverse would be infinite
    EXPECT_EQ(vm.getGuiScale(), 2.0f);

    vm.setViewOrigin(30, 40);
    EXPECT_EQ(vm.getViewOrigin().x, 30.0f);
    EXPECT_EQ(vm.getViewOrigin().y, 40.0f);
}

TEST_F(ViewManTest, TimerAndDisplayChainsFollowFlagsAndEditMode)
{
    TestViewMan vm;
    TestControl* root = addRoot(vm);
    auto* ticking = new TestControl(&vm, {0, 0, 5, 5}, AM_ObjectFlag_TimerChain);
    auto* editing = new TestControl(&vm, {0, 0, 5, 5}, AM_ObjectFlag_TimerChain | AM_ObjectFlag_DisplayChain);
    auto* display = new TestControl(&vm, {0, 0, 5, 5}, AM_ObjectFlag_DisplayChain);
    root->addChild(ticking, 0xffffffffu, false);
    root->addChild(editing, 0xffffffffu, false);
    root->addChild(display, 0xffffffffu, false);
    // Set before the chains are built, because membership is worked out during the update. Edit
    // mode takes the control out of the timer chain but leaves it in the display chain.
    editing->setStateFlags(AM_State_EditMode);
    vm.updateTimerChain();
    vm.updateDisplayChain();

    EXPECT_EQ(vm.getTimerChain(), ticking);
    EXPECT_EQ(ticking->getNextInTimerChain(), nullptr);
    EXPECT_EQ(vm.getDisplayChain(), editing);
    // The chain follows the order in which the children were added.
    EXPECT_EQ(editing->getNextInDisplayChain(), display);

    vm.idle();
    EXPECT_EQ(ticking->ticks, 1);
    EXPECT_EQ(editing->ticks, 0);

    // A rebuild that leaves no timer control ticks nothing.
    ticking->setFlags(ticking->getFlags() & ~AM_ObjectFlag_TimerChain);
    // Changing the flag is followed by a request, and idle() does the rebuild. The tick count
    // staying at 1 shows that the rebuild comes before the ticking, so the removed control does
    // not get one last tick.
    vm.requestTimerChainUpdate();
    vm.idle();
    EXPECT_EQ(vm.getTimerChain(), nullptr);
    EXPECT_EQ(ticking->ticks, 1);

    // Publishing a value display goes to the head of the display chain with the record.
    AM_ValueDisplayRecord* record = vm.getValueDisplayRecord(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(vm.getValueDisplayRecord(2), nullptr);
    EXPECT_EQ(vm.getValueDisplayRecord(-1), nullptr);
    vm.publishValueDisplay(0, true);
    EXPECT_EQ(record->shown, 1);
    ASSERT_EQ(editing->received.size(), 1u);
    EXPECT_EQ(editing->received[0].message, AM_Message_ValueDisplay);
    // The message carries the address of the manager's own record, not of a copy, so the receiver
    // sees the state just marked as shown.
    EXPECT_EQ(editing->received[0].data, record);
}

TEST_F(ViewManTest, IdleServesThemeSwitchAndEndsWheelGesture)
{
    TestViewMan vm;
    TestControl* root = addRoot(vm);
    vm.scheduleThemeSwitch(2);
    // The 2 lets the gesture last through the first tick and end on the second, where endEdit is
    // called and the wheel control is released.
    vm.setWheelControl(root, 2);
    vm.idle();
    EXPECT_EQ(vm.switched, (std::vector<int>{2}));
    EXPECT_EQ(root->endEdits, 0);
    vm.idle();
    // The scheduled theme switch is used up by the first tick; the second does not repeat it.
    EXPECT_EQ(vm.switched.size(), 1u);
    EXPECT_EQ(root->endEdits, 1);
    EXPECT_EQ(vm.getWheelControl(), nullptr);
}

TEST_F(ViewManTest, ShowPageAnnouncesOldAndNewPage)
{
    TestViewMan vm;
    TestControl* root = addRoot(vm);
    auto* child = new TestControl(&vm, {0, 0, 5, 5});
    root->addChild(child, 0xffffffffu, false);

    vm.showPage("#page1");
    // There is no earlier page yet, so only the new one is announced.
    EXPECT_EQ(child->pages, (std::vector<std::string>{"1:#page1"}));
    child->pages.clear();
    vm.showPage("#page1");
    // Showing the current page again repeats its announcement without first announcing that it is
    // left.
    EXPECT_EQ(child->pages, (std::vector<std::string>{"1:#page1"}));
    child->pages.clear();
    vm.showPage("#page2");
    // The old page is announced as left before the new one as shown, so a control that is on both
    // ends up visible.
    EXPECT_EQ(child->pages, (std::vector<std::string>{"0:#page1", "1:#page2"}));
    vm.showPage("a page name far longer than thirty-one characters");
    // The stored name is cut to 31 characters.
    EXPECT_EQ(std::strlen(vm.getCurrentPage()), 31u);
}

TEST_F(ViewManTest, OverlaysKeepOrderAndRefuseWhenFull)
{
    TestViewMan vm;
    // Declared after the manager, so the controls are destroyed while it still exists. That is why
    // they are all unregistered at the end: the manager must not keep pointers to them.
    std::vector<std::unique_ptr<TestControl>> owned;
    std::vector<TestControl*> c;
    for (int i = 0; i < 130; ++i)
    {
        owned.push_back(std::make_unique<TestControl>(&vm, AM_Rect{0, 0, 1, 1}));
        c.push_back(owned.back().get());
    }

    EXPECT_EQ(vm.registerOverlay(c[0], true), 0);
    EXPECT_EQ(vm.registerOverlay(c[1], true), 1);
    EXPECT_EQ(vm.registerOverlay(c[0], true), 0); // not added twice
    EXPECT_EQ(vm.registerOverlay(c[2], true), 2);
    vm.registerOverlay(c[0], false);
    EXPECT_EQ(vm.getOverlayCount(), 2);
    // Removing the first overlay closes the gap, and the remaining two move down without changing
    // places.
    EXPECT_EQ(vm.getOverlay(0), c[1]);
    EXPECT_EQ(vm.getOverlay(1), c[2]);

    // Adds the 126 controls from 3 to 128 to the two still registered, which makes exactly 128.
    for (int i = 3; i < 129; ++i)
        vm.registerOverlay(c[i], true);
    EXPECT_EQ(vm.getOverlayCount(), 128);
    // A refused control gets 128 back, one past the last valid index, and the count does not move.
    EXPECT_EQ(vm.registerOverlay(c[129], true), 128);
    EXPECT_EQ(vm.getOverlayCount(), 128);
    for (TestControl* control : c)
        vm.registerOverlay(control, false);
}

TEST_F(ViewManTest, RegistriesFindByNameAndTheme)
{
    TestViewMan vm;
    auto* red = new AM_Colour(&vm, "red", 0xff0000ffu);
    auto* blue = new AM_Colour(&vm, "blue", 0x0000ffffu);
    vm.registerColour(red);
    vm.registerColour(blue);
    // A null name gives the first colour registered.
    EXPECT_EQ(vm.findColour(nullptr), red);
    EXPECT_EQ(vm.findColour("blue"), blue);
    EXPECT_EQ(vm.findColour("green"), nullptr);
    EXPECT_EQ(blue->getHost(), vm.getViewHost());

    auto* generic = new AM_ValueToStringObject(&vm, "generic");
    vm.registerValueFormatter(generic);
    EXPECT_EQ(vm.findValueFormatter("generic"), generic);
    EXPECT_EQ(vm.findValueFormatter("other"), nullptr);

    EXPECT_EQ(vm.findGraphic("knob"), nullptr); // none registered
    auto* base = new TestGraphic(&vm, 0, "knob");
    auto* themed = new TestGraphic(&vm, 1, "knob");
    auto* only = new TestGraphic(&vm, 0, "face");
    vm.registerGraphic(base);
    vm.registerGraphic(themed);
    vm.registerGraphic(only);
    // The current theme is still 0, so the theme 1 graphic of the same name is passed over. Once
    // the theme is 1 it wins over the base one.
    EXPECT_EQ(vm.findGraphic("knob"), base);
    vm.setCurrentTheme(1);
    EXPECT_EQ(vm.findGraphic("knob"), themed);
    EXPECT_EQ(vm.findGraphic("face"), only); // falls back to theme 0
}

TEST_F(ViewManTest, PathsAndPathNames)
{
    TestViewMan vm;
    vm.setPath(3, "/data/Scripts/");
    EXPECT_STREQ(vm.getPath(3), "/data/Scripts/");
    EXPECT_EQ(vm.getPath(4), nullptr);
    vm.setPath(8, "x"); // ignored
    EXPECT_EQ(vm.getPath(8), nullptr);
    EXPECT_EQ(vm.getPath(-1), nullptr);

    EXPECT_EQ(vm.openPathFile(5, false), nullptr);
    EXPECT_NE(capturedLog.find("path is NULL"), std::string::npos);

    // The set path's file opens for writing (created) and then for reading.
    char folder[] = "/tmp/viewman_test_XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the template is a writable array
    // and not a string literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/gui.txt";
    vm.setPath(6, file.c_str());
    FILE* out = vm.openPathFile(6, true);
    ASSERT_NE(out, nullptr);
    std::fputs("CONTROL", out);
    std::fclose(out);
    FILE* in = vm.openPathFile(6, false);
    ASSERT_NE(in, nullptr);
    char text[16] = {};
    EXPECT_NE(std::fgets(text, sizeof text, in), nullptr);
    std::fclose(in);
    EXPECT_STREQ(text, "CONTROL");
    EXPECT_NE(capturedLog.find("path is " + file), std::string::npos);
    std::remove(file.c_str());
    rmdir(folder);
    // The folder has just been removed, so the file cannot be opened. The string passed here is a
    // temporary that ends with this statement, so setPath has to keep its own copy for the next
    // line.
    vm.setPath(7, (std::string(folder) + "/missing/x.txt").c_str());
    EXPECT_EQ(vm.openPathFile(7, false), nullptr);

    EXPECT_EQ(vm.getNumPathNames(), 7);
    EXPECT_STREQ(vm.getPathName(4), "Animations");
    EXPECT_STREQ(vm.getPathName(7), "no path");
    EXPECT_STREQ(vm.getPathName(-3), "no path");
    EXPECT_EQ(vm.findPathName("Icons"), 5);
    // The search distinguishes upper and lower case, and a name that isn't found gives 0, not a
    // negative index.
    EXPECT_EQ(vm.findPathName("icons"), 0);
}

// A path's file opened for writing is never written in place: it keeps its bytes until the stream is closed, then
// is replaced whole; a link stays and its target is replaced; a read-only file is refused and kept; a FIFO is
// refused at once for reading instead of waiting for a writer.
TEST_F(ViewManTest, PathFilesAreReplacedWholeAndOnlyRegularFilesAreRead)
{
    TestViewMan vm;
    char folder[] = "/tmp/viewman_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    // An unreadable or absent file gives an empty string, so a comparison with real text also
    // proves that the file is there.
    auto contentOf = [](const std::string& path) {
        std::string text;
        if (FILE* in = std::fopen(path.c_str(), "rb"))
        {
            // The character is held in an int so that a 0xff byte is not mistaken for EOF.
            for (int c; (c = std::fgetc(in)) != EOF;)
                text.push_back(static_cast<char>(c));
            std::fclose(in);
        }
        return text;
    };
    auto put = [](const std::string& path, const char* text) {
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fputs(text, out);
        std::fclose(out);
    };
    put(dir + "/target.txt", "before");
    ASSERT_EQ(::symlink((dir + "/target.txt").c_str(), (dir + "/link.txt").c_str()), 0);
    vm.setPath(6, (dir + "/link.txt").c_str());
    FILE* out = vm.openPathFile(6, true);
    ASSERT_NE(out, nullptr);
    std::fputs("CONTROL", out);
    // Pushes the text out of the stream buffer. Without this the target would still read "before"
    // even if it were being written in place, and the next check would prove nothing.
    std::fflush(out);
    EXPECT_EQ(contentOf(dir + "/target.txt"), "before") << "nothing in place";
    EXPECT_EQ(std::fclose(out), 0);
    EXPECT_EQ(contentOf(dir + "/target.txt"), "CONTROL");
    struct stat st = {};
    // lstat looks at the link itself; stat would follow it and report the regular file behind it.
    ASSERT_EQ(::lstat((dir + "/link.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    put(dir + "/locked.txt", "locked");
    ASSERT_EQ(::chmod((dir + "/locked.txt").c_str(), 0444), 0);
    vm.setPath(6, (dir + "/locked.txt").c_str());
    EXPECT_EQ(vm.openPathFile(6, true), nullptr);
    EXPECT_EQ(contentOf(dir + "/locked.txt"), "locked");

    ASSERT_EQ(::mkfifo((dir + "/pipe.txt").c_str(), 0644), 0);
    vm.setPath(6, (dir + "/pipe.txt").c_str());
    // A plain blocking open of a FIFO with no process at the other end would wait forever, so a
    // manager that tried it would hang the test here instead of failing it.
    EXPECT_EQ(vm.openPathFile(6, false), nullptr);
    EXPECT_EQ(vm.openPathFile(6, true), nullptr);

    // rmdir removes only an empty folder, so all four entries go first. The read-only file can be
    // deleted too, since that depends on the rights to the folder.
    for (const char* name : {"/target.txt", "/link.txt", "/locked.txt", "/pipe.txt"})
        std::remove((dir + name).c_str());
    rmdir(folder);
}

TEST_F(ViewManTest, InstanceRecordsCountEditorsOfAProduct)
{
    AM_PluginInfo info;
    std::strcpy(info.productName, "ViewManTestProduct");
    // Created with new so that the test decides when each editor goes and can check the log in
    // between.
    auto* first = new TestViewMan;
    auto* second = new TestViewMan;
    first->setProcessDescription(info);
    second->setProcessDescription(info);
    AM_InstanceRecord* record = first->getInstanceRecord();
    // Both managers carry the same product name and therefore share one record, whose count
    // reaches 2 below.
    EXPECT_EQ(second->getInstanceRecord(), record);
    EXPECT_STREQ(record->productName, "ViewManTestProduct");
    first->countIn();
    second->countIn();

    delete first;
    EXPECT_NE(capturedLog.find("Records Still existing: 1"), std::string::npos);
    capturedLog.clear();
    delete second;
    // The record is read after both managers are gone, so it must outlive them. The count went
    // from 2 to 1, which was logged as still existing, and then to 0 without that line.
    EXPECT_EQ(record->referenceCount, 0);
    EXPECT_EQ(capturedLog.find("Records Still existing"), std::string::npos);
    EXPECT_EQ(capturedLog.find("NO RECORD"), std::string::npos);

    // An editor that never opened finds no count to take down.
    capturedLog.clear();
    { TestViewMan third; third.setProcessDescription(info); }
    // The destructor of the uncounted editor leaves the count at 0 instead of taking it to -1.
    EXPECT_EQ(record->referenceCount, 0);
    EXPECT_NE(capturedLog.find("NO RECORD"), std::string::npos);

    AM_ViewMan::setAuthor(std::string(200, 'a').c_str());
    EXPECT_EQ(std::strlen(AM_ViewMan::getAuthor()), 126u);
    // The author text is static, so it is reset for the tests that follow.
    AM_ViewMan::setAuthor("");
}

TEST_F(ViewManTest, ModuleNamesAreCutToTheirListName)
{
    // A trailing number goes together with the space before it, and a slash cuts off everything
    // from there on. "A1" keeps its digit although "ENV12" loses both, and null is treated like an
    // empty name. The last result is 31 characters long.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"LFO 1", "LFO"},         {"LFO 2", "LFO"},        {"Filter/Bank", "Filter"},
        {"Delay/", "Delay"},      {"ENV12", "ENV"},        {"A1", "A1"},
        {"", ""},                 {nullptr, ""},
        {"A very long module name that goes past thirty-one", "A very long module name that go"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(AM_ViewMan::cutModuleName(c.in), c.out) << (c.in ? c.in : "(null)");
}

TEST_F(ViewManTest, MidiLearnSetsTheLearnParameter)
{
    FakeViewInterface vi;
    vi.midiLearn.index = 42;
    TestViewMan vm(&vi);
    vm.startMidiLearn(7);
    vm.stopMidiLearn(7);
    // Each entry holds the index of the learn parameter, the number passed in, and 1 for start or
    // 0 for stop.
    EXPECT_EQ(vi.sent, (std::vector<std::vector<int32_t>>{{42, 7, 1}, {42, 7, 0}}));
    vi.hasMidiLearn = false;
    vm.startMidiLearn(3);
    // Without the learn parameter the call sends nothing, so the two earlier entries remain the
    // only ones.
    EXPECT_EQ(vi.sent.size(), 2u);
}

TEST_F(ViewManTest, TextEntryAndMessagesReachTheirReceivers)
{
    TestViewMan vm;
    TestControl* root = addRoot(vm);
    char buffer[16] = "old";
    int userData = 5;
    vm.openTextEntry(root, sizeof buffer, buffer, &userData, false);
    vm.finishTextEntry();
    ASSERT_EQ(root->received.size(), 1u);
    EXPECT_EQ(root->received[0].message, AM_Message_TextEntered);
    // The receiver gets the caller's user data pointer, not the text buffer.
    EXPECT_EQ(root->received[0].data, &userData);
    vm.finishTextEntry(); // request already closed
    EXPECT_EQ(root->received.size(), 1u);

    char shortcut[] = "g";
    vm.receiveMessage(nullptr, AM_Message_KeyShortcut, 0, shortcut);
    EXPECT_EQ(vm.keys, (std::vector<std::string>{"g"}));

    // Starts at -1 so that an answer of 0 can be told from no answer at all.
    int32_t shown = -1;
    vm.receiveMessage(nullptr, AM_Message_QueryMessagePane, 0, &shown);
    EXPECT_EQ(shown, 0);
    vm.setMessageLabel(root);
    vm.receiveMessage(nullptr, AM_Message_QueryMessagePane, 0, &shown);
    EXPECT_EQ(shown, 1);
    // Takes the borrowed label pointer back before the manager is destroyed.
    vm.setMessageLabel(nullptr);
}

} // namespace
