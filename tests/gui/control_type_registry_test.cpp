/*
 * Exercises the control type registry, the built-in colours and control kinds, and the automatic
 * layout of default controls. Registry tests register small factories that log their calls in a
 * shared list, which is emptied before each test, so they can tell which record was chosen and
 * with what bounds. The built-in tests swap a static hook and put the old one back afterwards. The
 * layout tests register probe controls, run AM_createDefaultControls on a pane and compare the
 * pane's children with computed positions.
 */
#include "gui/AM_ControlTypeRegistry.h"

#include "gui/AM_ValueToStringObject.h"
#include "gui/AM_ViewMan.h"
#include "gui/control_test_rig.h"
#include "gui/render/AM_Colour.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Factories that record which kind was asked for and with what bounds.
struct Made
{
    int kind;
    AM_Rect bounds;
};
// Shared by all makeKind factories because a plain factory function has nowhere else to report to;
// the list outlives a test, which is why SetUp clears it.
std::vector<Made>& made()
{
    static std::vector<Made> calls;
    return calls;
}
// Each Kind instantiates a separate function, giving the registry a distinct factory to look sizes
// up by and the log a number to identify it.
template <int Kind> AM_ViewControl* makeKind(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    made().push_back({Kind, bounds});
    return new AM_ViewControl(viewMan, bounds);
}

AM_ControlTypeRecord record(const char* name, float w, float h, AM_ControlFactory factory, uint32_t flags = 0)
{
    // Zeroed, so next starts null and the name keeps its terminator even when strncpy fills all
    // the bytes it is allowed.
    AM_ControlTypeRecord r{};
    std::strncpy(r.name, name, sizeof r.name - 1);
    r.defaultWidth = w;
    r.defaultHeight = h;
    r.flags = flags;
    r.factory = factory;
    return r;
}

class ControlTypeRegistryTest : public ::testing::Test
{
protected:
    void SetUp() override { made().clear(); }
    std::unique_ptr<AM_ViewControl> create(const char* name, const AM_Rect* bounds = nullptr)
    {
        // The created control has no parent, so the unique_ptr takes ownership and deletes it at
        // the end of the test.
        return std::unique_ptr<AM_ViewControl>(registry.createControl(nullptr, name, bounds));
    }
    AM_ControlTypeRegistry registry;
};

TEST_F(ControlTypeRegistryTest, KeepsCopiesInRegistrationOrderAndFirstNameWins)
{
    AM_ControlTypeRecord knob = record("Knob", 28, 28, makeKind<1>, 0x1700);
    AM_ControlTypeRecord radio = record("Radio/Buttongroup", 30, 100, makeKind<2>);
    AM_ControlTypeRecord secondKnob = record("Knob", 50, 50, makeKind<3>);
    registry.registerControlType(&knob, 111);
    registry.registerControlType(&radio, 222);
    registry.registerControlType(&secondKnob, 333);
    // A null record is ignored: the list below still has three names.
    registry.registerControlType(nullptr, 444);

    std::vector<std::string> names;
    for (const AM_ControlTypeRecord* e = registry.getControlTypes(); e; e = e->next)
        names.push_back(e->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Knob", "Radio/Buttongroup", "Knob"}));
    // The registry links entries through next, so it has to work on copies; linking the caller's
    // records would alter them.
    EXPECT_NE(registry.getControlTypes(), &knob);
    EXPECT_EQ(knob.next, nullptr); // the static record is left alone
    EXPECT_EQ(registry.getControlTypes()->objectSize, 111);
    // 0x1700 shifted right by eight bits is 0x17, which is 23.
    EXPECT_EQ(registry.getControlTypes()->labelAnchor(), 23);

    EXPECT_EQ(registry.getControlTypeSize(makeKind<2>), 222);
    // The second "Knob" can never be chosen by name, yet its size is still found, because this
    // lookup goes by factory.
    EXPECT_EQ(registry.getControlTypeSize(makeKind<3>), 333);
    EXPECT_EQ(registry.getControlTypeSize(makeKind<4>), 0);
    EXPECT_EQ(registry.getControlTypeSize(nullptr), 0);

    // No bounds: the earlier "Knob" at (0, 0) with its default size.
    auto k = create("Knob");
    ASSERT_NE(k, nullptr);
    // An assertion rather than an expectation, since the next lines index the first entry.
    ASSERT_EQ(made().size(), 1u);
    EXPECT_EQ(made()[0].kind, 1);
    EXPECT_EQ(made()[0].bounds, (AM_Rect{0, 0, 28, 28}));

    // Given bounds replace the default size.
    AM_Rect where{5, 6, 70, 20};
    auto r = create("Radio/Buttongroup", &where);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(made().back().kind, 2);
    EXPECT_EQ(made().back().bounds, where);
    EXPECT_EQ(r->getParent(), nullptr);
}

TEST_F(ControlTypeRegistryTest, UnknownOrMalformedNamesMakeNothing)
{
    // The longest name that record() can store with a terminator behind it.
    const std::string longest(31, 'x');
    AM_ControlTypeRecord knob = record("Knob", 28, 28, makeKind<1>);
    AM_ControlTypeRecord full = record(longest.c_str(), 10, 10, makeKind<2>);
    AM_ControlTypeRecord noFactory = record("Pane", 200, 200, nullptr);
    AM_ControlTypeRecord unterminated = record("", 1, 1, makeKind<3>);
    // Overwrites the whole field, including the terminator record() left, so the registry must
    // bound its own read of the name.
    std::memset(unterminated.name, 'y', sizeof unterminated.name); // no terminator at all
    registry.registerControlType(&knob, 1);
    registry.registerControlType(&full, 1);
    registry.registerControlType(&noFactory, 1);
    registry.registerControlType(&unterminated, 1);

    const std::string tooLong = longest + "x"; // matches the 31-character name only if cut
    // Covers wrong case, a trailing space, a prefix, a kind without a factory and an overlong
    // name; matching has to be exact and over the full length.
    for (const char* name : {"knob", "KNOB", "Knob ", "", "Kno", "Pane", tooLong.c_str(), "nothing"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(create(name), nullptr);
    }
    EXPECT_EQ(create(nullptr), nullptr);
    // Failing lookups must not call a factory at all, not merely return null.
    EXPECT_TRUE(made().empty());

    EXPECT_NE(create(longest.c_str()), nullptr);
    EXPECT_NE(create(std::string(31, 'y').c_str()), nullptr); // stored cut to 31 characters
    // "Pane" counts as registered although it has no factory and cannot be created.
    EXPECT_EQ(registry.getCount(), 4);
}

// ---- built-ins -----------------------------------------------------------------------------------------------

int builtinCalls = 0;
// Globals, because the hook is a plain function and cannot carry state from the fixture.
AM_ControlTypeRegistry* builtinTarget = nullptr;
void fakeBuiltins(AM_ControlTypeRegistry& registry)
{
    ++builtinCalls;
    builtinTarget = &registry;
    // A local record is enough here, since the registry keeps its own copy.
    AM_ControlTypeRecord label = record("Label", 64, 12, makeKind<5>);
    registry.registerControlType(&label, 64);
}

class BuiltinsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        builtinCalls = 0;
        builtinTarget = nullptr;
        // The hook is static and outlives the fixture, so it is saved here and restored in
        // TearDown to keep other tests unaffected.
        previous = AM_ControlTypeRegistry::getBuiltinTypes();
    }
    void TearDown() override { AM_ControlTypeRegistry::setBuiltinTypes(previous); }

    AM_ControlTypeRegistry::BuiltinTypes previous = nullptr;
    AM_ViewMan viewMan{nullptr, nullptr, nullptr};
    AM_ControlTypeRegistry registry;
};

TEST_F(BuiltinsTest, CreatesColoursLocksTheTwentyAndAddsTheGenericFormatter)
{
    // A colour of the editor made before the built-ins must not be locked with them.
    auto* own = new AM_Colour(&viewMan, "mine", 0x11223344u);
    viewMan.registerColour(own);
    // With no hook installed the registry must stay empty, which the last expectation checks.
    AM_ControlTypeRegistry::setBuiltinTypes(nullptr);
    AM_initBuiltins(&viewMan, registry);

    struct Case
    {
        const char* name;
        uint32_t rgba;
        bool locked;
    };
    // Packed as red, green, blue, alpha from the top byte down: 0xFF8800FF is red FF, green 88,
    // blue 00 and fully opaque, while "trans white" ends in alpha 80.
    const Case cases[] = {
        {"black", 0x000000FF, true},      {"white", 0xFFFFFFFF, true},      {"orange", 0xFF8800FF, true},
        {"trans white", 0xFFFFFF80, true}, {"trans grey", 0x7F7F7F80, true}, {"invisible", 0x00000000, true},
        {"greyC0", 0xC0C0C0FF, true},     {"WireC1", 0xFF8800FF, false},    {"WireC3", 0xFF0000FF, false},
        {"WireC6", 0xAFAFAFFF, false},    {"mine", 0x11223344, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AM_Colour* colour = viewMan.findColour(c.name);
        ASSERT_NE(colour, nullptr);
        EXPECT_EQ(colour->getPacked(), c.rgba);
        // Locking clears only the mutable state; a locked colour must still report itself as
        // editable.
        EXPECT_EQ(colour->isMutable(), !c.locked);
        EXPECT_TRUE(colour->isEditable());
    }
    // Every table entry is registered once, in table order after the editor's own colour.
    std::vector<std::string> order;
    // A null name returns the head of the colour list, and the siblings follow from there.
    for (AM_Colour* c = viewMan.findColour(nullptr); c; c = static_cast<AM_Colour*>(c->getNextSibling()))
        order.push_back(c->getName());
    ASSERT_EQ(order.size(), 1u + kBuiltinColourCount + kWireColourCount);
    EXPECT_EQ(order[1], "black");
    // The editor's own colour holds index 0, which shifts the built-ins by one: they fill 1 to
    // kBuiltinColourCount, so this is the last of them.
    EXPECT_EQ(order[kBuiltinColourCount], "greyC0");
    EXPECT_EQ(order.back(), "WireC6");

    EXPECT_NE(viewMan.findValueFormatter("generic"), nullptr);
    EXPECT_EQ(registry.getControlTypes(), nullptr); // nothing installed: no control kinds
}

TEST_F(BuiltinsTest, RegistersTheInstalledControlKindsIntoTheGivenRegistry)
{
    AM_ControlTypeRegistry::setBuiltinTypes(fakeBuiltins);
    AM_initBuiltins(&viewMan, registry);
    EXPECT_EQ(builtinCalls, 1);
    EXPECT_EQ(builtinTarget, &registry);
    EXPECT_EQ(registry.getControlTypeSize(makeKind<5>), 64);
}


// ---- default controls ----------------------------------------------------------------------------------------

// A control that records what the layout asks of it. Cloning probes clone through their factory; the others keep
// the base's clone, which makes nothing.
template <bool CanClone> class Probe : public AM_ViewControl
{
public:
    Probe(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {}
    // A static function, so its address can serve as the factory in a type record.
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds) { return new Probe(viewMan, bounds); }

    AM_ViewControl* addLabel(int anchor) override
    {
        labelAnchor = anchor;
        return nullptr;
    }
    void connectPort(int port, AM_ParameterInfo* parameter) override
    {
        // Only the binding of port 0 is kept; calls for other ports leave it unchanged.
        if (port == 0)
            bound = parameter;
    }
    AM_ViewControl* clone(bool, AM_ViewControl* newParent, float dx, float dy) override
    {
        if (!CanClone)
            return nullptr;
        // The offset is added to this control's own relative position, so a probe at (12, 12)
        // cloned by (40, 0) lands at (52, 12).
        auto* copy = new Probe(getViewMan(), {getRelativeX() + dx, getRelativeY() + dy, bounds.width, bounds.height});
        copy->cloned = true;
        newParent->addChild(copy, 0xffffffffu, true);
        return copy;
    }

    // Stays -1 when addLabel was not called, which is how the expectations show that clones get no
    // label request.
    int labelAnchor = -1;
    AM_ParameterInfo* bound = nullptr;
    bool cloned = false;
};

struct Placed
{
    float x, y;
    int labelAnchor;
    bool cloned;
    int parameter;
    bool operator==(const Placed&) const = default;
};
// Lets the test framework print readable positions when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Placed& p)
{
    return out << "(" << p.x << ", " << p.y << ") label " << p.labelAnchor << (p.cloned ? " clone" : "") << " param "
               << p.parameter;
}

class DefaultControlsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AM_ControlTypeRecord knob = record("Knob", 28, 28, Probe<true>::create, 0x1700);
        AM_ControlTypeRecord display = record("Display", 64, 12, Probe<false>::create, 0x1100);
        registry.registerControlType(&knob, 1);
        registry.registerControlType(&display, 1);
    }
    template <bool C> static Placed describe(AM_ViewControl* control)
    {
        // CanClone must match the control's real type; otherwise the cast gives null and the next
        // line dereferences it.
        auto* probe = dynamic_cast<Probe<C>*>(control);
        return {control->getRelativeX(), control->getRelativeY(), probe->labelAnchor, probe->cloned,
                probe->bound ? probe->bound->index : -1};
    }
    std::vector<AM_ViewControl*> children() const
    {
        std::vector<AM_ViewControl*> out;
        for (AM_Tree* c = pane->getFirstChild(); c; c = c->getNextSibling())
            out.push_back(static_cast<AM_ViewControl*>(c));
        return out;
    }

    // The order matters: the view manager takes the engine's address and the pane the view
    // manager's, so each is built after what it refers to and destroyed before it.
    rig::FakeViewInterface engine;
    AM_ViewMan viewMan{&engine, nullptr, nullptr};
    // Child positions are compared relative to the pane, so its own origin of (30, 40) does not
    // show up in the expected values; its width of 100 is what forces the new rows.
    std::unique_ptr<AM_ViewControl> pane = std::make_unique<AM_ViewControl>(&viewMan, AM_Rect{30, 40, 100, 400});
    AM_ControlTypeRegistry registry;
};

TEST_F(DefaultControlsTest, LaysOutRowsAndClonesLaterControlsOfAKind)
{
    AM_ParameterInfo hidden = rig::parameter(3, "Hid", "Hidden", k_continuous, 0, 1, 1);
    hidden.flags = AM_ParamFlag_ModulePresetOnly;
    // Five of the eight qualify for module 1: index 1 belongs to module 0, index 2 is a meter and
    // index 3 is flagged preset-only.
    engine.params = {
        rig::parameter(0, "A", "A", k_continuous, 0, 1, 1),
        rig::parameter(1, "Other", "Other module", k_continuous, 0, 1, 0),
        rig::parameter(2, "Lvl", "Level", k_meter, 0, 1, 1),
        hidden,
        rig::parameter(4, "B", "B", k_xyCoordinate, 0, 1, 1),
        rig::parameter(5, "C", "C", k_continuous, 0, 1, 1),
        rig::parameter(6, "Mode", "Mode", k_integer, 0, 3, 1),
        rig::parameter(7, "Mode2", "Mode 2", k_integer, 0, 3, 1),
    };
    engine.values.assign(engine.params.size(), 0.0f);

    AM_createDefaultControls(&viewMan, registry, pane.get(), 1);

    auto made = children();
    ASSERT_EQ(made.size(), 5u);
    // Third knob: 100 - 12 < 92 + 28 -> new row after the tallest so far (28). The display (64 wide) does not fit
    // after it either. The second display cannot be cloned, so it is made afresh, with its label.
    EXPECT_EQ(describe<true>(made[0]), (Placed{12, 12, 0x1700, false, 0}));
    // The second knob starts at 12 + 28 + 12 = 52 and ends at 80, within the limit of 88.
    EXPECT_EQ(describe<true>(made[1]), (Placed{52, 12, -1, true, 4}));
    // A new row lies 52 below the last: the tallest height of 28 plus 24, so 12 becomes 64.
    EXPECT_EQ(describe<true>(made[2]), (Placed{12, 64, -1, true, 5}));
    EXPECT_EQ(describe<false>(made[3]), (Placed{12, 116, 0x1100, false, 6}));
    // The step is still 52 although the displays are only 12 high, because the tallest height
    // carries over from the knobs: 64, 116, 168.
    EXPECT_EQ(describe<false>(made[4]), (Placed{12, 168, 0x1100, false, 7}));
    for (AM_ViewControl* control : made)
    {
        EXPECT_TRUE(control->isEditMode());
        EXPECT_TRUE(control->isVisible(false));
    }
}

TEST_F(DefaultControlsTest, WithoutPaneViewInterfaceOrKindNothingIsMade)
{
    engine.params = {rig::parameter(0, "A", "A", k_continuous, 0, 1, 0)};
    engine.values.assign(1, 0.0f);
    AM_ControlTypeRegistry empty;
    // Each of the four calls lacks one thing: the kind, the pane, the view manager, or the view
    // manager's interface. All must return without adding a child.
    AM_createDefaultControls(&viewMan, empty, pane.get(), 0); // no "Knob" registered
    AM_createDefaultControls(&viewMan, registry, nullptr, 0);
    AM_createDefaultControls(nullptr, registry, pane.get(), 0);
    AM_ViewMan detached{nullptr, nullptr, nullptr};
    AM_createDefaultControls(&detached, registry, pane.get(), 0);
    EXPECT_TRUE(children().empty());
}

} // namespace
