// The shapes' editing side: shape-lab parameters, their ranges and value reports, and the "graphic modified"
// announcements that make controls redraw.
#include "gui/render/AM_Shape.h"

#include "shape_recording_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

TEST(ShapeParameters, CountsAndNames)
{
    struct Case
    {
        const char* type;
        int count;
        const char* first;
        const char* last;
        // Expected name for an index on either side of the range, tested with -1 and with the
        // count itself. The two table kinds answer differently from the rest.
        const char* outside;
    };
    const Case cases[] = {
        {"rotate tri", 5, "minAngle", "arrowAngle", "none"},
        {"tick ring", 10, "minAngle", "shape", "none"},
        {"circ", 8, "minAngleStart", "maxRadiusOuter", "huh?"},
        {"star shape", 5, "minAngle", "edgeBow", "huh?"},
        {"rounded rect", 2, "border", "radius", "huh?"},
        {"lolli rect", 4, "border", "shadowAlpha", "huh?"},
        {"captioned rect", 3, "border", "caption", "huh?"},
    };
    for (const Case& c : cases)
    {
        // The caller owns the created shape. Reading counts and names works without a view
        // manager, hence the null.
        std::unique_ptr<AM_Shape> shape(AM_Shape::createByTypeName(nullptr, c.type, 0));
        ASSERT_EQ(shape->getParameterCount(), c.count) << c.type;
        EXPECT_STREQ(shape->getParameterName(0), c.first);
        EXPECT_STREQ(shape->getParameterName(c.count - 1), c.last);
        EXPECT_STREQ(shape->getParameterName(c.count), c.outside);
        EXPECT_STREQ(shape->getParameterName(-1), c.outside);
    }
}

TEST(ShapeParameters, TableKindsStepWithinTheirTableRange)
{
    FakeShapeHost host;
    AM_ShapeRotateTri tri(host.viewMan(), 0);
    // The step here is 1 per unit of delta, so the default of -150 becomes -140. The next call
    // would reach 860 and is stopped at 360.
    tri.changeParameter(0, 10);
    EXPECT_FLOAT_EQ(tri.minAngle, -140);
    tri.changeParameter(0, 1000);
    EXPECT_FLOAT_EQ(tri.minAngle, 360);
    tri.changeParameter(4, -1000);
    EXPECT_FLOAT_EQ(tri.arrowAngle, 1);

    AM_ShapeTickRing ring(host.viewMan(), 0);
    ring.changeParameter(6, 3); // tickWidth steps by 0.1
    EXPECT_NEAR(ring.tickWidth, 2.3f, 1e-5f);
    // Editing holds numTicks within 2..100. This is narrower than what the ring can draw, since
    // getTickCount also accepts 0 and 1 when the field is set directly.
    ring.changeParameter(2, 1000);
    EXPECT_FLOAT_EQ(ring.numTicks, 100);
    ring.changeParameter(2, -1000);
    EXPECT_FLOAT_EQ(ring.numTicks, 2);
    // The ring's ten parameters end at index 9, which is shape. Checking that field shows that an
    // index of 10 is not pulled back onto the last parameter.
    ring.changeParameter(10, 5); // out of range: nothing
    ring.changeParameter(-1, 5);
    EXPECT_FLOAT_EQ(ring.shape, 0);
    // Table kinds report nothing to the value display.
    EXPECT_TRUE(host.published.empty());
}

TEST(ShapeParameters, OtherKindsClampAndReportTheNewValue)
{
    struct Case
    {
        const char* type;
        int index;
        float delta;
        // Reads back the member that the row changes. It is a std::function because the lambdas in
        // the table capture the cast helpers below.
        std::function<float(AM_Shape&)> field;
        float expected;
        const char* label;
        const char* text;
    };
    // These casts are unchecked, so a row's type name and its accessor must belong to the same
    // class; a mismatch would be undefined behaviour.
    auto rr = [](AM_Shape& s) -> AM_RoundRect& { return static_cast<AM_RoundRect&>(s); };
    auto lolli = [](AM_Shape& s) -> AM_LolliRect& { return static_cast<AM_LolliRect&>(s); };
    auto cap = [](AM_Shape& s) -> AM_CaptionRect& { return static_cast<AM_CaptionRect&>(s); };
    auto star = [](AM_Shape& s) -> AM_ShapeStar& { return static_cast<AM_ShapeStar&>(s); };
    auto circ = [](AM_Shape& s) -> AM_ShapeCirc& { return static_cast<AM_ShapeCirc&>(s); };
    // Several deltas overshoot on purpose to reach a limit. A border starts at 0.1 and moves 0.01
    // per unit, so 10 gives 0.2, while a radius that starts at 0.1 and is dragged by -50 stops at
    // 0.
    const Case cases[] = {
        // A 10-pixel drag moves a border by 0.1.
        {"rounded rect", 0, 10, [&](AM_Shape& s) { return rr(s).border; }, 0.2f, "RRParam", "border: 0.20"},
        {"rounded rect", 1, -50, [&](AM_Shape& s) { return rr(s).radius; }, 0.0f, "RRParam", "radius: 0.00"},
        {"lolli rect", 3, 10, [&](AM_Shape& s) { return lolli(s).shadowAlpha; }, 1.0f, "RRParam",
         "shadowAlpha: 1.00"},
        {"lolli rect", 2, 30, [&](AM_Shape& s) { return lolli(s).shadowSize; }, 0.3f, "RRParam",
         "shadowSize: 0.30"},
        {"captioned rect", 2, 100, [&](AM_Shape& s) { return cap(s).caption; }, 100, "RRParam", "caption: 100.00"},
        {"captioned rect", 2, -100, [&](AM_Shape& s) { return cap(s).caption; }, 5, "RRParam", "caption: 5.00"},
        // A star angle moves in whole degrees.
        {"star shape", 0, 10, [&](AM_Shape& s) { return star(s).minAngle; }, 10, "RRParam", "minAngle: 10.00"},
        {"star shape", 1, -400, [&](AM_Shape& s) { return star(s).maxAngle; }, -360, "RRParam",
         "maxAngle: -360.00"},
        {"star shape", 2, 30, [&](AM_Shape& s) { return star(s).numEdges; }, 23, "RRParam", "numEdges: 23.00"},
        {"star shape", 2, -10, [&](AM_Shape& s) { return star(s).numEdges; }, 3, "RRParam", "numEdges: 3.00"},
        {"star shape", 3, 99, [&](AM_Shape& s) { return star(s).cornerRadius; }, 50, "RRParam",
         "cornerRadius: 50.00"},
        {"star shape", 4, -5, [&](AM_Shape& s) { return star(s).edgeBow; }, 0, "RRParam", "edgeBow: 0.00"},
        {"circ", 0, -500, [&](AM_Shape& s) { return circ(s).minAngleStart; }, -360, "CircParam",
         "minAngleStart: -360.00"},
        {"circ", 5, 500, [&](AM_Shape& s) { return circ(s).maxAngleArc; }, 359, "CircParam",
         "maxAngleArc: 359.00"},
        // Radii: an inner radius stays inside its outer one, an outer one between its inner one and 0.499.
        {"circ", 2, 1, [&](AM_Shape& s) { return circ(s).minRadiusInner; }, 0.4f, "CircParam",
         "minRadiusInner: 0.40"},
        {"circ", 3, 100, [&](AM_Shape& s) { return circ(s).minRadiusOuter; }, 0.499f, "CircParam",
         "minRadiusOuter: 0.50"},
        {"circ", 7, -100, [&](AM_Shape& s) { return circ(s).maxRadiusOuter; }, 0.45f, "CircParam",
         "maxRadiusOuter: 0.45"},
        {"circ", 6, -100, [&](AM_Shape& s) { return circ(s).maxRadiusInner; }, 0.0f, "CircParam",
         "maxRadiusInner: 0.00"},
        {"circ", 3, -2, [&](AM_Shape& s) { return circ(s).minRadiusOuter; }, 0.4f, "CircParam",
         "minRadiusOuter: 0.40"},
    };
    for (const Case& c : cases)
    {
        // A new host and shape for each row, so every case starts from the defaults and the
        // publish count covers one change only.
        FakeShapeHost host;
        std::unique_ptr<AM_Shape> shape(AM_Shape::createByTypeName(host.viewMan(), c.type, 0));
        shape->changeParameter(c.index, c.delta);
        const std::string what = std::string(c.type) + " " + std::to_string(c.index);
        EXPECT_NEAR(c.field(*shape), c.expected, 1e-5f) << what;
        EXPECT_STREQ(host.record.label, c.label) << what;
        // The text is rounded to two decimals, so a radius of 0.499 reads "0.50". The field check
        // above, with its tolerance of 1e-5, is what tells the real limit from 0.5.
        EXPECT_STREQ(host.record.text, c.text) << what;
        // This has to stop the test on failure, because the next line reads element 0, which an
        // empty vector does not have.
        ASSERT_EQ(host.published.size(), 1u) << what;
        EXPECT_EQ(host.published[0], std::make_pair(1, false)) << what;
    }
}

TEST(ShapeParameters, IndexOutOfRangeOnlyPublishesAndAnnounces)
{
    FakeShapeHost viewHost;
    // Two hosts take part: viewHost receives the published values, objects carries the
    // announcements. Being declared before the shape and the listener, objects is destroyed after
    // both, which were given its address.
    AM_ObjectHost objects(16);
    AM_RoundRect shape(viewHost.viewMan(), 0);
    shape.setHost(&objects);
    ModifiedListener listener(&objects);
    // Marker texts, so that any write to the label or text by the calls below would show.
    std::strcpy(viewHost.record.label, "kept");
    std::strcpy(viewHost.record.text, "as is");

    // A rounded rect has parameters 0 and 1, so 2 is the first index past the end.
    shape.changeParameter(2, 10);
    shape.changeParameter(-1, 10);
    EXPECT_FLOAT_EQ(shape.border, 0.1f);
    EXPECT_FLOAT_EQ(shape.radius, 0.1f);
    EXPECT_STREQ(viewHost.record.label, "kept");
    EXPECT_STREQ(viewHost.record.text, "as is");
    // Each of the two calls publishes once and announces once although no field changed. A table
    // kind, by contrast, publishes nothing even for a valid change.
    EXPECT_EQ(viewHost.published.size(), 2u);
    EXPECT_EQ(listener.count, 2);
}

TEST(ShapeParameters, ChangesAndColourEditsAnnounceTheShape)
{
    AM_ObjectHost objects(16);
    AM_LolliRect shape(nullptr, 0);
    shape.setHost(&objects);
    AM_ShapeTickRing ring(nullptr, 0);
    ring.setHost(&objects);
    // One listener on the shared host hears both shapes; lastData tells which of them spoke last.
    ModifiedListener listener(&objects);
    AM_Colour body(nullptr, "body", 0xFF0000FF);
    AM_Colour elsewhere(nullptr, "elsewhere", 0x00FF00FF);

    // Assigning a colour counts as a modification in itself and is announced at once, with the
    // shape as the data.
    shape.setColour(0, &body);
    EXPECT_EQ(listener.count, 1);
    EXPECT_EQ(listener.lastData, &shape);
    // The shape was built without a view manager, so this also shows that announcing a change does
    // not depend on one.
    shape.changeParameter(0, 1);
    EXPECT_EQ(listener.count, 2);
    // Table kinds skip the value report but still announce, so controls that use them are told to
    // redraw.
    ring.changeParameter(0, 1);
    EXPECT_EQ(listener.count, 3);
    EXPECT_EQ(listener.lastData, &ring);

    struct Case
    {
        const char* what;
        AM_Colour* colour;
        // Expected announcements from a single colour message: 1 if the colour sits in a slot this
        // kind uses, otherwise 0.
        int announcements;
    };
    shape.setColour(4, &elsewhere); // a slot the lolli rect does not use
    // Drops whatever the assignment to slot 4 may have announced; that is not what this test
    // checks.
    listener.count = 0;
    const Case cases[] = {
        {"a used slot's colour", &body, 1},
        {"a colour only in an unused slot", &elsewhere, 0},
        {"no colour", nullptr, 0},
    };
    for (const Case& c : cases)
    {
        listener.count = 0;
        // Delivers the colour message by hand, with the edited colour as its data. The shape looks
        // for that colour in its used slots and passes the news on as its own modification, which
        // is how a colour edit reaches the controls.
        shape.receiveMessage(nullptr, AM_Shape::kMessageColourModified, 0, c.colour);
        EXPECT_EQ(listener.count, c.announcements) << c.what;
    }
    listener.count = 0;
    // The same colour was accepted and announced for slot 0, so the slot number alone is the cause
    // of the silence here.
    shape.setColour(16, &body); // ignored, nothing to announce
    EXPECT_EQ(listener.count, 0);
}
