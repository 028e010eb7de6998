/*
 * Checks how graphics get their names, take property values, write themselves to a script, are
 * found in a sibling chain and draw their frames. Recording subclasses stand in for real drawing:
 * each frame appends its draw calls to a shared journal, which is turned into text and compared
 * with an expected string. Script output is caught by sending the write message with an in-memory
 * stream as its data. Several results depend on order: a strip reads its rotation and LED mode
 * from its name, frames are sorted by name, and bitmaps and strips write nothing until they have
 * been acquired.
 */
#include "gui/render/AM_Graphic.h"

#include "gui/AM_PropertyDesc.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// One entry for each frame drawn. The name is copied, so an entry stays valid after its frame is
// gone.
struct DrawCall
{
    std::string frame;
    bool plain;
    float value, angle, alpha;
};

// A frame that records how it is drawn.
class RecordingGraphic : public AM_Graphic
{
public:
    // With a null name the graphic keeps the one the base constructor gave it, which the naming
    // test relies on. With a null journal the draw calls leave no trace.
    RecordingGraphic(const char* frameName, std::vector<DrawCall>* journal = nullptr)
        : AM_Graphic(nullptr, 0), journal(journal)
    {
        if (frameName)
            setName(frameName);
    }
    void draw(AM_Context*, const AM_Rect&, float value, float angle, float alpha, AM_Colour*, AM_Colour*) override
    {
        if (journal)
            journal->push_back({getName(), false, value, angle, alpha});
    }
    void drawPlain(AM_Context*, const AM_Rect&, float value) override
    {
        // drawPlain receives neither angle nor alpha. Recording 0 and 1 lets both kinds of call
        // share one text format, with only the "plain " prefix to tell them apart.
        if (journal)
            journal->push_back({getName(), true, value, 0, 1});
    }
    // Counts the call and passes it on, so the base class still keeps its use count.
    bool acquire() override
    {
        ++acquired;
        return AM_Graphic::acquire();
    }
    std::vector<DrawCall>* journal;
    int acquired = 0;
};

class TestPng : public AM_PngGraphic
{
public:
    using AM_PngGraphic::AM_PngGraphic;
    void draw(AM_Context*, const AM_Rect&, float, float, float, AM_Colour*, AM_Colour*) override {}
};

// A graphic with one property of every kind.
class PropertyGraphic : public RecordingGraphic
{
public:
    PropertyGraphic() : RecordingGraphic("props") {}
    int describeProperties(AM_PropertyDesc* entries) override
    {
        // Static because the table entry holds only a pointer to the words, and that pointer is
        // used after this method has returned.
        static const char modes[][32] = {"off", "soft", "hard", ""};
        entries[0] = {AM_PropertyKind_Float, "angle", nullptr, &angle, 0, 360, 90, 1};
        entries[1] = {AM_PropertyKind_Float, "fine", nullptr, &fine, 0, 1, 0, 0.001f};
        // The range stops at 1 although the list has a third word, "hard", at index 2. That gives
        // the tests a word that is known but not allowed.
        entries[2] = {AM_PropertyKind_Integer, "mode", modes, &mode, 0, 1, 1, 1};
        entries[3] = {AM_PropertyKind_Integer, "edges", nullptr, &edges, 3, 12, 5, 1};
        // For text the upper bound is the size of the buffer, 8 here, which leaves room for seven
        // characters and the terminator.
        entries[4] = {AM_PropertyKind_Text, "caption", nullptr, caption, 0, sizeof caption, 0, 0};
        entries[5] = {AM_PropertyKind_Bool, "shadow", nullptr, &shadow, 0, 1, 1, 1};
        return 6;
    }
    // These initial values must equal the defaults in the table above. The script leaves out
    // numbers and flags that hold their default, so a mismatch would add lines to the expected
    // script of a fresh object.
    float angle = 90, fine = 0;
    int32_t mode = 1, edges = 5;
    char caption[8] = "";
    bool shadow = true;
};

std::string scriptOf(AM_Graphic& graphic)
{
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    graphic.receiveMessage(nullptr, AM_Message_WriteControls, 0, file);
    // The buffer and size of an open_memstream are only dependable after a flush or close, so the
    // stream is closed before the text is copied. The buffer itself then belongs to the caller and
    // is released with free.
    std::fclose(file);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

std::string journalText(const std::vector<DrawCall>& journal)
{
    std::string text;
    char line[96];
    for (const DrawCall& c : journal)
    {
        // Two decimals hide the rounding noise of float arithmetic, so the cases can be compared
        // as exact strings.
        std::snprintf(line, sizeof line, "%s%s v%.2f a%.2f x%.2f;", c.plain ? "plain " : "", c.frame.c_str(),
                      static_cast<double>(c.value), static_cast<double>(c.angle), static_cast<double>(c.alpha));
        text += line;
    }
    return text;
}

// Builds a strip with frames f0, f1 and so on that share one journal. The caller deletes the
// strip.
AM_MultiFrameGraphic* strip(const char* stripName, int frames, std::vector<DrawCall>* journal)
{
    auto* graphic = new AM_MultiFrameGraphic(nullptr, 0);
    graphic->setName(stripName);
    // Frames are sorted by name, so the numbering matches the frame order only up to ten frames:
    // "f10" would sort before "f2".
    for (int i = 0; i < frames; ++i)
        graphic->addFrame(new RecordingGraphic(("f" + std::to_string(i)).c_str(), journal));
    return graphic;
}
} // namespace

TEST(Graphic, ConstructionNamesByCounterAndFileName)
{
    // The counter is shared by all graphics and other tests may have advanced it, so the
    // expectations are relative to its value at this point.
    const int before = AM_Graphic::getNameCounter();
    RecordingGraphic plain(nullptr);
    EXPECT_EQ(std::string(plain.getName()), "Shape " + std::to_string(before));
    EXPECT_EQ(plain.getFlags(), 0x100400 | 0x1000);
    EXPECT_EQ(plain.getKind(), AM_GraphicKind_Plain);
    EXPECT_FLOAT_EQ(plain.getWidth(), 256);
    EXPECT_FLOAT_EQ(plain.getHeight(), 256);
    EXPECT_TRUE(plain.isScalable());
    EXPECT_STREQ(plain.getTypeName(), "no type");

    TestPng knobs(nullptr, "knobs.png", 2);
    TestPng knob(nullptr, "knob.png", 0);
    // Twenty-seven letters and ".png" make 31 characters, too long for a name, so the graphic
    // falls back to "png" and a number. The 30 characters of the next one still fit and only lose
    // their extension. The eight characters of "knob.png" are kept whole, while "knobs.png" is cut
    // to "knobs".
    const std::string long31(27, 'k');
    TestPng longName(nullptr, (long31 + ".png").c_str(), 0);
    const std::string long30(26, 'k');
    TestPng justFits(nullptr, (long30 + ".png").c_str(), 0);
    EXPECT_STREQ(knobs.getName(), "knobs");
    EXPECT_STREQ(knob.getName(), "knob.png");
    // The four graphics built so far took the numbers before to before + 3. The fallback name is
    // made after longName has advanced the counter, hence before + 4.
    EXPECT_EQ(std::string(longName.getName()), "png " + std::to_string(before + 4)); // counter after its own use
    EXPECT_EQ(std::string(justFits.getName()), long30);
    EXPECT_EQ(knobs.getKind(), AM_GraphicKind_Bitmap);
    EXPECT_EQ(knobs.getFrameCount(), 1);
    EXPECT_STREQ(knobs.getTypeName(), "png");
    EXPECT_EQ(knobs.getThemeIndex(), 2);

    const std::string tooLong(80, 'x'); // the file name field holds 63 characters
    TestPng truncated(nullptr, tooLong.c_str(), 0);
    EXPECT_EQ(std::string(truncated.getFileName()), std::string(63, 'x'));
}

TEST(MultiFrameGraphic, NameSetsRotationAndLedStrip)
{
    // The number is read from the text after "_rot": trailing letters are ignored, so "-90x" gives
    // -90, and a missing number gives 0. The name itself is stored uncut.
    struct Case
    {
        const char* name;
        float rotation;
        bool led;
    } cases[] = {
        {"Dial_rot270", 270, false},
        {"Dial_rot", 0, false},
        {"Dial_rot-90x", -90, false},
        {"Meter_LED", 0, true},
        {"Plain", 0, false},
    };
    for (const Case& c : cases)
    {
        AM_MultiFrameGraphic graphic(nullptr, 0);
        graphic.setName(c.name);
        EXPECT_STREQ(graphic.getName(), c.name);
        EXPECT_FLOAT_EQ(graphic.getRotation(), c.rotation) << c.name;
        EXPECT_EQ(graphic.isLedStrip(), c.led) << c.name;
    }
}

TEST(MultiFrameGraphic, FramesAreKeptSortedAndAcquiredOnce)
{
    AM_MultiFrameGraphic graphic(nullptr, 0);
    // Added first and given its own size, yet "a" sorts before it. If the strip took the size of
    // the first frame added, it would report 40 x 30 below.
    auto* c = new RecordingGraphic("c");
    c->setWidth(40);
    c->setHeight(30);
    graphic.addFrame(c);
    for (const char* name : {"a", "d", "b"})
        graphic.addFrame(new RecordingGraphic(name));
    EXPECT_EQ(graphic.getNumFrames(), 4);
    std::string order;
    // getFrame returns null past the last frame, which ends the loop.
    for (int i = 0; AM_Graphic* frame = graphic.getFrame(i); ++i)
        order += frame->getName();
    EXPECT_EQ(order, "abcd");
    EXPECT_EQ(graphic.getFrame(4), nullptr);
    EXPECT_EQ(graphic.getFrame(-1), nullptr);

    // The size comes from the first frame in sorted order ("a", default size); children are acquired once.
    auto* a = static_cast<RecordingGraphic*>(graphic.getFrame(0));
    a->setWidth(64);
    a->setHeight(48);
    graphic.acquire();
    // The second acquire raises the strip's own count to 2 but is not passed down, so each frame
    // stays at one.
    graphic.acquire();
    EXPECT_EQ(graphic.getUseCount(), 2);
    EXPECT_EQ(a->acquired, 1);
    EXPECT_EQ(c->acquired, 1);
    EXPECT_FLOAT_EQ(graphic.getWidth(), 64);
    EXPECT_FLOAT_EQ(graphic.getHeight(), 48);
}

TEST(MultiFrameGraphic, DrawPicksRotatesAndBlendsFrames)
{
    // With five frames over 270 degrees the frames are 67.5 degrees apart. Value 0.3 lies at 0.3 *
    // 4 = 1.2, so frame 1 is drawn opaque, turned by 0.2 * 67.5 = 13.5 one way, and frame 2 over
    // it at alpha 0.2, turned by 0.8 * 67.5 = 54 the other way. At 0 and 1 the position falls
    // exactly on a frame, and one plain draw is enough.
    struct Case
    {
        const char* name;
        int frames;
        // An LED strip picks its frames by ledValue and uses value as brightness. With three
        // frames 0.75 lies at 0.75 * 2 = 1.5, so frame 1 gets alpha 0.8 and frame 2 gets 0.8 * 0.5
        // = 0.4. For other strips ledValue has no effect.
        float ledValue, value;
        const char* drawn;
    } cases[] = {
        {"Dial_rot270", 5, 0, 0.3f, "f1 v0.30 a-13.50 x1.00;f2 v0.30 a54.00 x0.20;"},
        {"Dial_rot270", 5, 0, 0.0f, "plain f0 v0.00 a0.00 x1.00;"},
        {"Dial_rot270", 5, 0, 1.0f, "plain f4 v1.00 a0.00 x1.00;"},
        {"Dial", 5, 0, 0.3f, "plain f1 v0.30 a0.00 x1.00;"},         // rotation 0: nearest frame
        {"Dial", 5, 0, 0.4f, "plain f2 v0.40 a0.00 x1.00;"},
        {"Dial", 5, 0, 1.5f, ""},                                    // past the last frame
        {"Dial", 5, 0, -0.5f, ""},
        {"Meter_LED", 3, 0.75f, 0.8f, "f1 v1.00 a0.00 x0.80;f2 v1.00 a0.00 x0.40;"},
        {"Meter_LED", 3, 1.0f, 0.8f, "f2 v1.00 a0.00 x0.80;"},        // top stage has nothing above it
        {"Dial_rot90", 1, 0, 0.5f, "plain f0 v0.50 a0.00 x1.00;"},   // one frame never rotates
    };
    for (const Case& c : cases)
    {
        std::vector<DrawCall> journal;
        AM_MultiFrameGraphic* graphic = strip(c.name, c.frames, &journal);
        graphic->setLedValue(c.ledValue);
        // Null context and colours will do here, since the recording frames touch neither.
        graphic->draw(nullptr, AM_Rect{0, 0, 10, 10}, c.value, 0, 1, nullptr, nullptr);
        EXPECT_EQ(journalText(journal), c.drawn) << c.name << " at " << c.value;
        delete graphic;
    }
}

TEST(Graphic, SetPropertyReadsBaseValuesAndTheTable)
{
    PropertyGraphic graphic;
    // Zero, a negative number and text that is no number are all refused, and the default size of
    // 256 stays.
    graphic.setProperty("width", 0, "0");
    graphic.setProperty("height", 0, "-5");
    graphic.setProperty("width", 0, "abc");
    EXPECT_FLOAT_EQ(graphic.getWidth(), 256);
    EXPECT_FLOAT_EQ(graphic.getHeight(), 256);
    graphic.setProperty("width", 0, "12.5");
    EXPECT_FLOAT_EQ(graphic.getWidth(), 12.5f);
    graphic.setProperty("scalable", 0, "YES"); // the base's own flag is spelled in lower case
    EXPECT_FALSE(graphic.isScalable());
    graphic.setProperty("scalable", 0, "yes");
    EXPECT_TRUE(graphic.isScalable());

    graphic.setProperty("angle", 0, "45.5");
    graphic.setProperty("mode", 0, "off");
    graphic.setProperty("edges", 0, "40"); // no range check without keywords
    // The text is cut to the seven characters that fit before the terminator.
    graphic.setProperty("caption", 0, "a caption longer than its buffer");
    graphic.setProperty("shadow", 0, "yes"); // the table's booleans want "YES"
    graphic.setProperty("nosuch", 0, "1");
    EXPECT_FLOAT_EQ(graphic.angle, 45.5f);
    EXPECT_EQ(graphic.mode, 0);
    EXPECT_EQ(graphic.edges, 40);
    EXPECT_STREQ(graphic.caption, "a capti");
    EXPECT_FALSE(graphic.shadow);

    // mode is 0 at this point, so reading 1 afterwards shows that the default was written and not
    // that the old value was kept.
    graphic.setProperty("mode", 0, "hard"); // in the list but outside 0..1: the default
    EXPECT_EQ(graphic.mode, 1);
    graphic.setProperty("mode", 0, "loud"); // not in the list: the default
    EXPECT_EQ(graphic.mode, 1);
    graphic.setProperty("shadow", 0, "YES");
    EXPECT_TRUE(graphic.shadow);
}

TEST(Graphic, WriteScriptWritesBaseLinesAndNonDefaultProperties)
{
    LogCapture log;
    PropertyGraphic graphic;
    graphic.setPathIndex(3);
    graphic.setWidth(20);
    // angle, fine, mode, edges and shadow still hold their defaults and are left out, while width,
    // height and scalable are written whatever their value.
    EXPECT_EQ(scriptOf(graphic),
              "\n\nGRAPHIC name='props' path='3' type='no type'"
              "\nGR_PROPERTY graphic='props' name='width' id='0' value='20.00'"
              "\nGR_PROPERTY graphic='props' name='height' id='0' value='256.00'"
              "\nGR_PROPERTY graphic='props' name='scalable' id='0' value='yes'"
              "\nGR_PROPERTY graphic='props' name='caption' id='0' value=''"); // text is always written
    EXPECT_TRUE(log.contains("4 props Property caption"));

    // The two floats differ in precision: angle is written with two decimals, 12.345 as 12.35, and
    // fine with five, 0.123456 as 0.12346.
    graphic.angle = 12.345f;
    graphic.fine = 0.123456f;
    graphic.mode = 0;
    graphic.edges = 7;
    std::strcpy(graphic.caption, "Hi");
    graphic.shadow = false;
    graphic.setScalable(false);
    const std::string script = scriptOf(graphic);
    for (const char* line : {"name='scalable' id='0' value='no'", "name='angle' id='0' value='12.35'",
                             "name='fine' id='0' value='0.12346'", "name='mode' id='0' value='off'",
                             "name='edges' id='0' value='7'", "name='caption' id='0' value='Hi'",
                             "name='shadow' id='0' value='NO'"})
        EXPECT_NE(script.find(line), std::string::npos) << line << "\n" << script;

    graphic.mode = 9; // a corrupted index is written as a number, never read past the keyword list
    EXPECT_NE(scriptOf(graphic).find("name='mode' id='0' value='9'"), std::string::npos);

    graphic.setEditable(false, true, false); // locked: nothing
    EXPECT_EQ(scriptOf(graphic), "");
    // Nothing to compare here: the call only has to return when there is no stream.
    graphic.writeScript(nullptr);
}

TEST(Graphic, PngWritesOnlyOnceAcquired)
{
    TestPng png(nullptr, "knobs.png", 0);
    EXPECT_EQ(scriptOf(png), "");
    png.acquire();
    EXPECT_EQ(scriptOf(png), "\n\nGRAPHIC name='knobs' path='0' type='png'"
                             "\nGR_PROPERTY graphic='knobs' name='width' id='0' value='256.00'"
                             "\nGR_PROPERTY graphic='knobs' name='height' id='0' value='256.00'"
                             "\nGR_PROPERTY graphic='knobs' name='scalable' id='0' value='yes'"
                             "\nGR_PROPERTY graphic='knobs' name='filename' id='0' value='knobs.png'");

    // Strips follow the same rule as bitmaps, whereas the plain graphic in the test above wrote
    // its lines without being acquired.
    AM_MultiFrameGraphic frames(nullptr, 0);
    frames.setName("Dial");
    EXPECT_EQ(scriptOf(frames), "");
    frames.acquire();
    EXPECT_NE(scriptOf(frames).find("GRAPHIC name='Dial' path='0' type='no type'"), std::string::npos);
}

TEST(Graphic, FindGraphicAndFindByFileName)
{
    // The chain is first, dial, themed. Both bitmaps carry the same name and differ only in theme,
    // so the theme argument has to decide between them.
    auto* first = new TestPng(nullptr, "back.png", 0);
    auto* dial = new AM_MultiFrameGraphic(nullptr, 1);
    dial->setName("Dial");
    dial->addFrame(new RecordingGraphic("frame0"));
    first->appendSibling(dial);
    auto* themed = new TestPng(nullptr, "back.png", 1);
    first->appendSibling(themed);

    EXPECT_EQ(first->findGraphic("back.png", 0), first);
    EXPECT_EQ(first->findGraphic("back.png", 1), themed);
    EXPECT_STREQ(first->findGraphic("frame0", 0)->getName(), "frame0"); // frames keep their own theme (0)
    EXPECT_EQ(first->findGraphic("frame0", 1), nullptr);
    EXPECT_EQ(first->findGraphic("Dial", 1), dial);
    EXPECT_EQ(first->findGraphic("missing", 0), nullptr);
    EXPECT_EQ(first->findGraphic(nullptr, 0), nullptr);

    EXPECT_EQ(first->findByFileName("back.png"), first);
    // The search starts at dial and runs forward. themed has the right name but theme 1, and first
    // lies behind the starting point.
    EXPECT_EQ(dial->findGraphic("back.png", 0), nullptr); // only later siblings
    EXPECT_EQ(themed->findByFileName("back.png"), themed);
    // "Dial" is the name of a strip and not a file name, so this search passes over it.
    EXPECT_EQ(first->findByFileName("Dial"), nullptr);
    delete first;
}

TEST(Graphic, LedValueReachesTheChainAndLedStripsTellTheControls)
{
    struct Listener : AM_Object
    {
        explicit Listener(AM_ObjectHost* host)
        {
            flags = 0x800; // the host reads the mask when the object joins
            setHost(host);
        }
        void receiveMessage(AM_Object*, int message, int, void* data) override
        {
            if (message == AM_Message_GraphicModified)
                modified.push_back(data);
        }
        std::vector<void*> modified;
    };
    // Declared before the listener, so it is destroyed after it. The chain is deleted by hand at
    // the end, while both still exist.
    AM_ObjectHost host(16);
    Listener controls(&host);

    auto* plainStrip = new AM_MultiFrameGraphic(nullptr, 0);
    plainStrip->setName("Dial");
    auto* meter = new AM_MultiFrameGraphic(nullptr, 0);
    meter->setName("Meter_LED");
    // A bitmap sits between the two strips to show that the value travels on through graphics that
    // have no use for it.
    plainStrip->appendSibling(new TestPng(nullptr, "a.png", 0));
    plainStrip->appendSibling(meter);
    // Only the head is given the host, and only after the chain is complete. The notice sent by
    // meter, the last link, still has to arrive there.
    plainStrip->setHost(&host);

    plainStrip->setLedValue(0.6f);
    EXPECT_FLOAT_EQ(meter->getLedValue(), 0.6f);
    // Exactly one notice: the ordinary strip and the bitmap receive the value too but tell nobody.
    ASSERT_EQ(controls.modified.size(), 1u);
    EXPECT_EQ(controls.modified[0], meter);
    delete plainStrip;
}
