// Script side of the vector shapes: identity, property tables, GR_PROPERTY reading and the records written back.
#include "gui/render/AM_Shape.h"

#include "gui/AM_PropertyDesc.h"
#include "shape_recording_context.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
const char* const kTypes[] = {"rotate tri",   "tick ring",  "circ",          "star shape",
                              "rounded rect", "lolli rect", "captioned rect"};

// Runs the shape's writer against an in-memory stream, so the tests compare the whole script as
// one exact string.
std::string scriptOf(AM_Shape& shape)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    shape.writeScript(file);
    // Closing flushes the stream and settles both buffer and size, so it has to come before they
    // are read. The buffer then belongs to the caller and is released with free once it has been
    // copied.
    std::fclose(file);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

// Feeds every GR_PROPERTY line of a written script to the shape, as the script reader does.
void readBack(AM_Shape& shape, const std::string& script)
{
    // Returns the text between key=' and the next quote, or an empty string when the key is
    // absent. From name='maxAngle' the key "name" yields maxAngle; a value that itself held a
    // quote would be cut short there.
    auto attribute = [](const std::string& line, const char* key) {
        const std::string open = std::string(key) + "='";
        const size_t at = line.find(open);
        if (at == std::string::npos)
            return std::string();
        const size_t from = at + open.size();
        return line.substr(from, line.find('\'', from) - from);
    };
    size_t start = 0;
    while (start < script.size())
    {
        // Records carry their newline in front, so the last one ends at the end of the script
        // instead of at a newline.
        size_t end = script.find('\n', start);
        if (end == std::string::npos)
            end = script.size();
        const std::string line = script.substr(start, end - start);
        // A match at position 0 is a prefix test. It skips blank lines and the GRAPHIC line, while
        // the width, height and scalable records pass through setProperty like the shape's own
        // values.
        if (line.rfind("GR_PROPERTY", 0) == 0)
            shape.setProperty(attribute(line, "name").c_str(), std::atoi(attribute(line, "id").c_str()),
                              attribute(line, "value").c_str());
        start = end + 1;
    }
}

// Builds one expected record. The newline leads, so records can be joined with + in the order the
// writer must produce them.
std::string line(const char* graphic, const char* name, int id, const char* value)
{
    return std::string("\nGR_PROPERTY graphic='") + graphic + "' name='" + name + "' id='" + std::to_string(id) +
           "' value='" + value + "'";
}

// The part every kind writes first: the GRAPHIC line, then the size and scalable records at the
// values an untouched shape has. A test that resizes the shape cannot use it.
std::string header(const char* graphic, const char* type)
{
    return std::string("\n\nGRAPHIC name='") + graphic + "' path='0' type='" + type + "'" +
           line(graphic, "width", 0, "256.00") + line(graphic, "height", 0, "256.00") +
           line(graphic, "scalable", 0, "yes");
}
} // namespace

TEST(ShapeScript, IdentityOfEveryKind)
{
    struct Case
    {
        const char* type;
        const char* namePrefix;
        int colourCount;
    };
    const Case cases[] = {
        {"rotate tri", "Shape ", 1},          {"tick ring", "Tick Ring #", 1},   {"circ", "Circ #", 9},
        {"star shape", "Star Shape #", 1},    {"rounded rect", "Rounded Rect #", 2},
        {"lolli rect", "Lolli Rect #", 4},    {"captioned rect", "Captioned Rect #", 4},
    };
    for (const Case& c : cases)
    {
        // Created without a view manager, so identity has to work with no host to answer look-ups.
        // The caller owns the result, hence the unique_ptr.
        std::unique_ptr<AM_Shape> shape(AM_Shape::createByTypeName(nullptr, c.type, 3));
        ASSERT_TRUE(shape) << c.type;
        EXPECT_STREQ(shape->getTypeName(), c.type);
        EXPECT_EQ(shape->getKind(), AM_GraphicKind_Shape);
        EXPECT_NE(shape->getFlags() & AM_ObjectFlag_Shape, 0);
        EXPECT_NE(shape->getFlags() & AM_ObjectFlag_Graphic, 0);
        EXPECT_EQ(shape->getThemeIndex(), 3);
        EXPECT_EQ(shape->getColourCount(), c.colourCount) << c.type;
        const std::string name = shape->getName();
        EXPECT_EQ(name.rfind(c.namePrefix, 0), 0u) << name;
        // Strictly longer than the prefix, so something must follow it; what follows is left open.
        EXPECT_GT(name.size(), std::string(c.namePrefix).size()) << name;
        // Checks all the slots, not just the colourCount ones the kind reports. Even circ, which
        // looks up default colours when it has a host, starts empty here.
        for (int i = 0; i < AM_Shape::kColourSlots; ++i)
            EXPECT_EQ(shape->getColour(i), nullptr) << c.type;
    }
    // Type names match exactly: an unknown name, a different case and a null pointer each give
    // null instead of some fallback shape.
    EXPECT_EQ(AM_Shape::createByTypeName(nullptr, "png", 0), nullptr);
    EXPECT_EQ(AM_Shape::createByTypeName(nullptr, "Circ", 0), nullptr);
    EXPECT_EQ(AM_Shape::createByTypeName(nullptr, nullptr, 0), nullptr);
}

TEST(ShapeScript, PropertyTablesOfRotateTriAndTickRing)
{
    struct Row
    {
        const char* name;
        float minimum, maximum, defaultValue, step;
    };
    // Here maxAngle defaults to -150, although a new shape starts at 150. The writer compares with
    // the table, so changing either number changes which scripts contain maxAngle.
    const std::vector<Row> rotateTri = {
        {"minAngle", -360, 360, -150, 1},  {"maxAngle", -360, 360, -150, 1}, {"innerRadius", 0, 100, 50, 1},
        {"outerRadius", 0, 100, 70, 1},    {"arrowAngle", 1, 120, 60, 1},
    };
    const std::vector<Row> tickRing = {
        {"minAngle", -360, 360, -150, 1}, {"maxAngle", -360, 360, -150, 1}, {"numTicks", 2, 100, 5, 1},
        {"numDivs", 0, 10, 0, 1},         {"innerRadius", 0, 100, 50, 1},   {"outerRadius", 0, 100, 70, 1},
        {"tickWidth", 0.1f, 10, 2, 0.1f}, {"divWidth", 1, 100, 90, 1},      {"divLen", 0, 100, 50, 1},
        {"shape", 0, 1, 0, 1},
    };
    AM_ShapeRotateTri tri(nullptr, 0);
    AM_ShapeTickRing ring(nullptr, 0);
    // Member addresses in table order. Comparing them with each entry's setting pointer proves
    // that the entry is bound to that very member of this instance, which equal values alone could
    // not show.
    const float* triFields[] = {&tri.minAngle, &tri.maxAngle, &tri.innerRadius, &tri.outerRadius, &tri.arrowAngle};
    const float* ringFields[] = {&ring.minAngle,    &ring.maxAngle,  &ring.numTicks, &ring.numDivs,
                                 &ring.innerRadius, &ring.outerRadius, &ring.tickWidth, &ring.divWidth,
                                 &ring.divLen,      &ring.shape};
    struct Table
    {
        AM_Shape* shape;
        const std::vector<Row>* rows;
        const float* const* fields;
    };
    for (const Table& t : {Table{&tri, &rotateTri, triFields}, Table{&ring, &tickRing, ringFields}})
    {
        AM_PropertyDesc entries[AM_PropertyDesc::kMaxProperties] = {};
        // An ASSERT, because the loop below indexes both entries and fields by the expected row
        // count.
        ASSERT_EQ(t.shape->describeProperties(entries), static_cast<int>(t.rows->size()));
        for (size_t i = 0; i < t.rows->size(); ++i)
        {
            const Row& r = (*t.rows)[i];
            EXPECT_EQ(entries[i].kind, AM_PropertyKind_Float) << r.name;
            EXPECT_STREQ(entries[i].name, r.name);
            EXPECT_EQ(entries[i].setting, t.fields[i]) << r.name;
            EXPECT_FLOAT_EQ(entries[i].minimum, r.minimum) << r.name;
            EXPECT_FLOAT_EQ(entries[i].maximum, r.maximum) << r.name;
            EXPECT_FLOAT_EQ(entries[i].defaultValue, r.defaultValue) << r.name;
            EXPECT_FLOAT_EQ(entries[i].step, r.step) << r.name;
        }
    }
}

TEST(ShapeScript, RotateTriWritesOnlyValuesOffTheTableDefaultAndReadsThemBack)
{
    LogCapture log;
    // Declared before the shapes so that it outlives them: it owns the colours they point to, and
    // its destructor clears the resolver.
    FakeShapeHost host;
    AM_Colour* pointer = host.addColour("pointer", 0xFFFFFFFF);
    AM_ShapeRotateTri tri(host.viewMan(), 0);
    tri.setName("needle");
    tri.setColour(0, pointer);
    const std::string script = scriptOf(tri);
    // maxAngle starts at 150 but its table default is -150, so it is written.
    EXPECT_EQ(script, header("needle", "rotate tri") + line("needle", "maxAngle", 0, "150.00") +
                          line("needle", "colour", 0, "pointer"));

    AM_ShapeRotateTri copy(host.viewMan(), 0);
    // A new shape already holds 150, so without this change the read-back check would pass even if
    // maxAngle were never applied.
    copy.maxAngle = -150;
    readBack(copy, script);
    EXPECT_FLOAT_EQ(copy.maxAngle, 150);
    EXPECT_EQ(copy.getColour(0), pointer);

    // Only numTicks is changed (11 against a default of 5). The divWidth and divLen records appear
    // because their starting values, 1 and 0, differ from the table's 90 and 50. With no colour
    // set, no colour record follows.
    AM_ShapeTickRing ring(nullptr, 0);
    ring.setName("scale");
    ring.numTicks = 11;
    EXPECT_EQ(scriptOf(ring), header("scale", "tick ring") + line("scale", "maxAngle", 0, "150.00") +
                                  line("scale", "numTicks", 0, "11.00") + line("scale", "divWidth", 0, "1.00") +
                                  line("scale", "divLen", 0, "0.00"));
}

TEST(ShapeScript, OtherKindsAlwaysWriteEveryValueAfterTheirColours)
{
    LogCapture log;
    FakeShapeHost host;
    AM_Colour* fill = host.addColour("fill", 0x102030FF);
    struct Case
    {
        const char* type;
        std::string values;
    };
    // Starting values of untouched shapes, printed with two decimals. Circ spreads eight numbers
    // over two names, told apart by ids 0 to 3.
    const Case cases[] = {
        {"circ", line("g", "angles", 0, "-135.00") + line("g", "angles", 1, "1.00") +
                     line("g", "angles", 2, "-135.00") + line("g", "angles", 3, "270.00") +
                     line("g", "radius", 0, "0.40") + line("g", "radius", 1, "0.40") +
                     line("g", "radius", 2, "0.45") + line("g", "radius", 3, "0.45")},
        {"star shape", line("g", "minAngle", 0, "0.00") + line("g", "maxAngle", 0, "0.00") +
                           line("g", "numEdges", 0, "5.00") + line("g", "cornerRadius", 0, "0.00") +
                           line("g", "edgeBow", 0, "0.00")},
        {"rounded rect", line("g", "border", 0, "0.10") + line("g", "radius", 0, "0.10")},
        {"lolli rect", line("g", "border", 0, "0.10") + line("g", "radius", 0, "0.10") +
                           line("g", "shadowSize", 0, "0.00") + line("g", "shadowAlpha", 0, "1.00")},
        {"captioned rect",
         line("g", "border", 0, "0.10") + line("g", "radius", 0, "0.10") + line("g", "caption", 0, "12.00")},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<AM_Shape> shape(AM_Shape::createByTypeName(host.viewMan(), c.type, 0));
        shape->setName("g");
        shape->setColour(0, fill);
        shape->setColour(9, fill); // beyond every one of these kinds' slots: not written
        // The colour record comes before the values here, whereas rotate tri writes it after them.
        EXPECT_EQ(scriptOf(*shape), header("g", c.type) + line("g", "colour", 0, "fill") + c.values) << c.type;
    }
}

TEST(ShapeScript, WrittenValuesReadBackIntoAFreshShape)
{
    LogCapture log;
    struct Case
    {
        const char* type;
        std::vector<std::pair<const char*, int>> properties;
    };
    const Case cases[] = {
        {"circ", {{"angles", 0}, {"angles", 1}, {"angles", 2}, {"angles", 3}, {"radius", 0}, {"radius", 1},
                  {"radius", 2}, {"radius", 3}}},
        {"star shape", {{"minAngle", 0}, {"maxAngle", 0}, {"numEdges", 0}, {"cornerRadius", 0}, {"edgeBow", 0}}},
        {"rounded rect", {{"border", 0}, {"radius", 0}}},
        {"lolli rect", {{"border", 0}, {"radius", 0}, {"shadowSize", 0}, {"shadowAlpha", 0}}},
        {"captioned rect", {{"border", 0}, {"radius", 0}, {"caption", 0}}},
        {"tick ring", {{"minAngle", 0}, {"numDivs", 0}, {"tickWidth", 0}, {"shape", 0}}},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<AM_Shape> original(AM_Shape::createByTypeName(nullptr, c.type, 0));
        original->setName("g");
        // Distinct values, each one read through the script names.
        float value = 0.25f;
        for (const auto& [name, id] : c.properties)
        {
            // Values run 0.25, 0.75, 1.25 and so on, which two decimals hold exactly, so writing
            // them loses nothing and the two scripts can be compared as text.
            original->setProperty(name, id, std::to_string(value).c_str());
            value += 0.5f;
        }
        const std::string script = scriptOf(*original);
        std::unique_ptr<AM_Shape> copy(AM_Shape::createByTypeName(nullptr, c.type, 0));
        copy->setName("g");
        readBack(*copy, script);
        EXPECT_EQ(scriptOf(*copy), script) << c.type;
        // Guards against a hollow match: if setProperty ignored everything, both scripts would
        // still be equal, but 0.25 would be missing.
        EXPECT_NE(script.find("value='0.25'"), std::string::npos) << c.type;
    }
}

TEST(ShapeScript, ColourPropertiesAndUnknownNames)
{
    LogCapture log;
    FakeShapeHost host;
    AM_Colour* frame = host.addColour("frame", 0xFFFFFFFF);
    AM_RoundRect shape(host.viewMan(), 0);
    shape.setName("panel");

    shape.setProperty("colour", 1, "frame");
    EXPECT_EQ(shape.getColour(1), frame);
    // Slot 15 is accepted although this kind reports only two colours; the limit is the slot
    // array, not the colour count.
    shape.setProperty("colour", 15, "frame");
    EXPECT_EQ(shape.getColour(15), frame);
    // The ids just outside 0 to 15 are ignored on writing, and getColour answers null for them.
    shape.setProperty("colour", 16, "frame");
    shape.setProperty("colour", -1, "frame");
    EXPECT_EQ(shape.getColour(16), nullptr);
    EXPECT_EQ(shape.getColour(-1), nullptr);
    // A name the host cannot resolve empties the slot, which held frame until now, instead of
    // keeping the old colour.
    shape.setProperty("colour", 1, "no such colour");
    EXPECT_EQ(shape.getColour(1), nullptr);

    // The graphic's own properties still work; unknown names and ids change nothing.
    shape.setProperty("width", 0, "64");
    EXPECT_FLOAT_EQ(shape.getWidth(), 64);
    // Taken after the width change, so the comparison below covers just the four calls that must
    // do nothing: an unknown name, a wrong case, a null name and a null value.
    const std::string before = scriptOf(shape);
    shape.setProperty("wobble", 0, "3");
    shape.setProperty("Border", 0, "0.9");
    shape.setProperty(nullptr, 0, "1");
    shape.setProperty("border", 0, nullptr);
    EXPECT_EQ(scriptOf(shape), before);

    AM_ShapeCirc circ(nullptr, 0);
    circ.setProperty("angles", 2, "-90");
    circ.setProperty("radius", 3, "0.3");
    // One past the last id and one before the first. The untouched neighbours, maxAngleArc (angles
    // 3) and minRadiusInner (radius 0), are checked below for stray writes.
    circ.setProperty("angles", 4, "77");
    circ.setProperty("radius", -1, "0.1");
    EXPECT_FLOAT_EQ(circ.maxAngleStart, -90);
    EXPECT_FLOAT_EQ(circ.maxRadiusOuter, 0.3f);
    EXPECT_FLOAT_EQ(circ.minAngleStart, -135);
    EXPECT_FLOAT_EQ(circ.maxAngleArc, 270);
    EXPECT_FLOAT_EQ(circ.minRadiusInner, 0.4f);
}

TEST(ShapeScript, CircTakesTheDefaultCircColours)
{
    FakeShapeHost host;
    std::vector<AM_Colour*> defaults;
    // Names count from 1 and slots from 0, so defaultCirc1 lands in slot 0. They must be
    // registered before the circ is built, since the look-up happens during construction.
    for (int i = 1; i <= 9; ++i)
        defaults.push_back(host.addColour(("defaultCirc" + std::to_string(i)).c_str(), 0x000000FF));
    // A tenth colour that could be found, so the null in slot 9 shows that the look-up stops after
    // nine.
    host.addColour("defaultCirc10", 0x000000FF);

    AM_ShapeCirc circ(host.viewMan(), 0);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(circ.getColour(i), defaults[i]) << i;
    EXPECT_EQ(circ.getColour(9), nullptr);

    AM_ShapeCirc orphan(nullptr, 0);
    EXPECT_EQ(orphan.getColour(0), nullptr);
}
