/*
 * Checks a colour object that holds float channels, separate hue, saturation and value fields, a
 * name and a position, and that can act as a gradient by holding further colours as stops. The
 * tests follow a colour from construction through packing into 32 bits and out to its script
 * record, then through gradient sampling, HSV conversion, tinting and copying. RGB and HSV are
 * independent state: toHsv and fromHsv carry values from one to the other, and changing one side
 * leaves the other stale until then. Names depend on a counter shared by all colours, so the tests
 * compare it with a reading taken beforehand.
 */
#include "gui/render/AM_Colour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
// The text the colour's records write, captured in memory.
std::string scriptOf(AM_Colour& colour)
{
    // open_memstream allocates the buffer itself and keeps both variables up to date only on a
    // flush or close. The file must therefore be closed before the text is read, and the buffer
    // has to be released with free.
    char* buffer = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&buffer, &size);
    // The record is requested through the message handler, with the file as its last argument, so
    // the test covers the dispatch as well as the format.
    colour.receiveMessage(nullptr, AM_Message_WriteControls, 0, file);
    std::fclose(file);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}

void expectRgba(const AM_Colour& c, float r, float g, float b, float a)
{
    EXPECT_NEAR(c.getRed(), r, 1e-6f);
    EXPECT_NEAR(c.getGreen(), g, 1e-6f);
    EXPECT_NEAR(c.getBlue(), b, 1e-6f);
    EXPECT_NEAR(c.getAlpha(), a, 1e-6f);
}
} // namespace

TEST(Colour, ConstructorsNameCountAndFlagTheColour)
{
    AM_Colour scratch;
    EXPECT_STREQ(scratch.getName(), "");
    EXPECT_EQ(scratch.getFlags() & AM_ObjectFlag_Colour, 0);
    expectRgba(scratch, 0, 0, 0, 1);

    // The counter is static and other tests raise it too, so only differences from this reading
    // are meaningful.
    const int before = AM_Colour::getNameCounter();
    AM_Colour unnamed(nullptr, nullptr);
    AM_Colour gradient(nullptr, "GRADIENT");
    AM_Colour packedGradient(nullptr, "GRADIENT", 0xff0000ffu);
    AM_Colour packedUnnamed(nullptr, "", 0x000000ffu);
    AM_Colour named(nullptr, "panelBack", 0x336699ffu);
    // Colours that keep their own name use up a number as well: the generated names carry before,
    // before + 1 and before + 3, while the two in between are skipped.
    EXPECT_EQ(AM_Colour::getNameCounter(), before + 5); // every named construction counts
    EXPECT_EQ(std::string(unnamed.getName()), "Colour " + std::to_string(before));
    EXPECT_EQ(std::string(gradient.getName()), "Gradient " + std::to_string(before + 1));
    // Only the constructor without a packed value replaces the word GRADIENT by a numbered name;
    // here it stays as given.
    EXPECT_STREQ(packedGradient.getName(), "GRADIENT");
    EXPECT_EQ(std::string(packedUnnamed.getName()), "Colour " + std::to_string(before + 3));
    EXPECT_EQ(named.getFlags(), 0x100400 | 0x2000);
    // Red is in the highest byte and each byte is divided by 255: 0x33 is 51, and 51 / 255 = 0.2.
    expectRgba(named, 0.2f, 0.4f, 0.6f, 1.0f);
}

TEST(Colour, EveryByteSurvivesUnpackAndPack)
{
    AM_Colour c;
    for (uint32_t byte = 0; byte < 256; ++byte)
    {
        // Over the 256 rounds each channel takes every value once, and differing channels reveal a
        // swap: byte 1 gives 0x01fe015b. Packing truncates, so a float slightly too small would
        // come back one lower.
        const uint32_t packed = byte << 24 | (255 - byte) << 16 | byte << 8 | (byte ^ 0x5a);
        c.setPacked(packed);
        ASSERT_EQ(c.getPacked(), packed) << byte;
    }
    c.setRGBA8(0x1ff, 0x100, -1, 0x180); // only the low 8 bits count
    EXPECT_EQ(c.getPacked(), 0xff00ff80u);
}

TEST(Colour, WritesColourAndElementRecords)
{
    AM_Colour blue(nullptr, "blue", 0x336699ffu);
    EXPECT_EQ(scriptOf(blue), "\n\nCOLOUR name='blue' rgba='336699ff'");

    AM_Colour black(nullptr, "black", 0x000000ffu);
    // The number is printed without leading zeros, so a reader must parse it as a hexadecimal
    // value and not expect eight digits.
    EXPECT_EQ(scriptOf(black), "\n\nCOLOUR name='black' rgba='ff'");

    AM_Colour halfRed(nullptr, "halfRed");
    halfRed.setFloats(1, 0, 0, 0.5f);
    halfRed.setLocation(0.25f);
    // Alpha 0.5 becomes 127.5 and is cut to 7f. The location now appears, while the records above,
    // whose location was never set, omit it.
    EXPECT_EQ(scriptOf(halfRed), "\n\nCOLOUR name='halfRed' rgba='ff00007f' location='0.250000'");

    auto* stop = new AM_Colour(nullptr, "stop", 0x0000ffffu);
    halfRed.addElement(stop, 1.0f);
    // Being added to a gradient changes the record: another keyword, the parent's name, and the
    // location given to addElement.
    EXPECT_EQ(scriptOf(*stop), "\n\nCOL_ELEMENT name='stop' parent='halfRed' rgba='ffff' location='1.000000'");

    // Out-of-range channels (tinting has no lower clamp) never spill into a neighbouring byte.
    AM_Colour wild(nullptr, "wild");
    wild.setFloats(-0.5f, 2.0f, NAN, 1.0f);
    // NaN must be caught before the conversion, because casting it to an integer is undefined in
    // C++. Here it ends as 0, while -0.5 is held at 0 and 2.0 at ff.
    EXPECT_EQ(wild.getPacked(), 0x00ff00ffu);

    // Locked colours (the built-in table) write nothing; nothing is written without a file.
    black.setEditable(false, true, false);
    EXPECT_EQ(scriptOf(black), "");
    // There is nothing to compare; the call only has to return when it gets no file.
    blue.writeScript(nullptr);
}

TEST(Colour, GradientElements)
{
    AM_Colour gradient(nullptr, "g", 0xff0000ffu);
    EXPECT_FALSE(gradient.isGradient());
    // A colour counts itself, so even a plain one has one element.
    EXPECT_EQ(gradient.getElementCount(), 1);
    auto* middle = new AM_Colour(nullptr, "m", 0x00ff00ffu);
    auto* end = new AM_Colour(nullptr, "e", 0x0000ffffu);
    gradient.addElement(middle, 0.5f);
    gradient.addElement(end, 1.0f);
    EXPECT_TRUE(gradient.isGradient());
    EXPECT_TRUE(end->isElement());
    EXPECT_EQ(gradient.getElementCount(), 3);
    // Index 0 is the gradient's own colour and its stops follow from 1. Indices outside the range
    // give a null pointer.
    EXPECT_EQ(gradient.getElement(0), &gradient);
    EXPECT_EQ(gradient.getElement(1), middle);
    EXPECT_EQ(gradient.getElement(2), end);
    EXPECT_EQ(gradient.getElement(3), nullptr);
    EXPECT_EQ(gradient.getElement(-1), nullptr);
}

TEST(Colour, SetFromGradientInterpolatesBetweenTheNearestStops)
{
    AM_Colour redToBlue(nullptr, "rb");
    redToBlue.setFloats(1, 0, 0, 1);
    auto* blue = new AM_Colour(nullptr, "b");
    blue->setFloats(0, 0, 1, 0);
    redToBlue.addElement(blue, 1.0f);

    AM_Colour out;
    struct Case
    {
        // Green is zero at both stops, so it has no column. At 0.25 the result is three quarters
        // red and one quarter blue, and alpha runs from 1 to 0 in the same way.
        float position, r, b, a;
    } cases[] = {
        {0.25f, 0.75f, 0.25f, 0.75f},
        {0.0f, 1, 0, 1},
        {1.0f, 0, 1, 0},
        {1.5f, 0, 1, 0}, // beyond the last stop: both ends are that stop
    };
    for (const Case& c : cases)
    {
        out.setFromGradient(redToBlue, c.position);
        expectRgba(out, c.r, 0, c.b, c.a);
    }

    // Only child at 0.5: above it no stop qualifies, so both ends are the child.
    AM_Colour single(nullptr, "s");
    auto* grey = new AM_Colour(nullptr, "grey");
    grey->setFloats(0.5f, 0.5f, 0.5f, 1);
    single.addElement(grey, 0.5f);
    out.setFromGradient(single, 0.75f);
    expectRgba(out, 0.5f, 0.5f, 0.5f, 1);
    out.setFromGradient(single, 0.25f); // between element 0 (black) and the child
    expectRgba(out, 0.25f, 0.25f, 0.25f, 1);

    // Equal locations: t = 1, the later stop wins for the upper end.
    AM_Colour hardEdge(nullptr, "h");
    auto* first = new AM_Colour(nullptr, "f");
    first->setFloats(1, 0, 0, 1);
    auto* second = new AM_Colour(nullptr, "s2");
    second->setFloats(0, 1, 0, 1);
    hardEdge.addElement(first, 0.5f);
    hardEdge.addElement(second, 0.5f);
    // The two stops are 0.5 - 0.5 = 0 apart, so the usual ratio would divide by zero.
    out.setFromGradient(hardEdge, 0.5f);
    expectRgba(out, 0, 1, 0, 1);

    // A plain colour is copied whatever the position.
    AM_Colour plain(nullptr, "p");
    plain.setFloats(0.1f, 0.2f, 0.3f, 0.4f);
    out.setFromGradient(plain, 7.0f);
    expectRgba(out, 0.1f, 0.2f, 0.3f, 0.4f);
}

TEST(Colour, GetRGBA8AtPremultiplies)
{
    AM_Colour c(nullptr, "c");
    c.setFloats(1.0f, 0.5f, 0.0f, 0.5f);
    uint8_t out[4];
    c.getRGBA8At(out, 0.3f);
    EXPECT_EQ(out[0], 127); // A = trunc(127.5) = 127
    // Colour is multiplied by the truncated alpha byte: 0.5 * 127 = 63.5, cut to 63.
    EXPECT_EQ(out[1], 63);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 127);

    // Extrapolated channels are held within a byte.
    auto* stop = new AM_Colour(nullptr, "s");
    stop->setFloats(0, 0, 1, 1);
    c.addElement(stop, 1.0f);
    // The line from half-transparent red to opaque blue, continued to 3.0, would reach red -2,
    // blue 3 and alpha 2. The bytes must still stop at 0 and 255.
    c.getRGBA8At(out, 3.0f);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 255);
    EXPECT_EQ(out[3], 255);
}

TEST(Colour, HsvConversions)
{
    struct Case
    {
        // For {0.5, 0.25, 0} the largest channel is red, so hue is 60 * 0.25 / 0.5 = 30. Grey has
        // no spread and black no maximum to divide by; both report hue and saturation 0.
        float r, g, b, hue, sat, val;
    } cases[] = {
        {1, 0, 0, 0, 1, 1},
        {0.5f, 0.5f, 0.5f, 0, 0, 0.5f},
        {0, 0, 0, 0, 0, 0},
        {0, 1, 0, 120, 1, 1},
        {0, 0, 1, 240, 1, 1},
        {1, 0, 1, 300, 1, 1},   // negative before the 360 is added
        {0.5f, 0.25f, 0, 30, 1, 0.5f},
    };
    for (const Case& c : cases)
    {
        AM_Colour colour;
        colour.setFloats(c.r, c.g, c.b, 1);
        colour.toHsv();
        EXPECT_NEAR(colour.getHue(), c.hue, 1e-4f);
        EXPECT_NEAR(colour.getSaturation(), c.sat, 1e-6f);
        EXPECT_NEAR(colour.getValue(), c.val, 1e-6f);
        // Overwriting RGB with nonsense shows that fromHsv works from the stored HSV fields alone.
        colour.setFloats(9, 9, 9, 1);
        colour.fromHsv();
        expectRgba(colour, c.r, c.g, c.b, 1);
    }

    AM_Colour c;
    c.setHsv(360.0f, 1, 1); // 360 counts as 0: red
    c.fromHsv();
    expectRgba(c, 1, 0, 0, 1);
    c.setHsv(0, -1, 0.5f); // negative saturation: grey
    c.fromHsv();
    EXPECT_EQ(c.getSaturation(), 0.0f);
    expectRgba(c, 0.5f, 0.5f, 0.5f, 1);
}

TEST(Colour, AdjustHsvWrapsOnceAndClamps)
{
    AM_Colour c;
    c.setHsv(300, 0.8f, 0.7f);
    // Hue is added and brought back by one turn: 300 + 400 - 360 = 340. Saturation and value are
    // scaled, then held between 0 and 1.
    c.adjustHsv(400, 2, 2);
    EXPECT_FLOAT_EQ(c.getHue(), 340);
    EXPECT_FLOAT_EQ(c.getSaturation(), 1);
    EXPECT_FLOAT_EQ(c.getValue(), 1);

    c.setHsv(10, 0.5f, 0.5f);
    c.adjustHsv(-30, -1, 0.5f);
    EXPECT_FLOAT_EQ(c.getHue(), 340);
    EXPECT_FLOAT_EQ(c.getSaturation(), 0);
    EXPECT_FLOAT_EQ(c.getValue(), 0.25f);
}

TEST(Colour, TintTowardsKeepsBrightness)
{
    AM_Colour tint;
    tint.setFloats(0, 0, 1, 0);
    AM_Colour c;
    c.setFloats(0.3f, 0.4f, 0.0f, 0.7f);
    c.tintTowards(tint); // alpha 0: unchanged
    expectRgba(c, 0.3f, 0.4f, 0.0f, 0.7f);

    tint.setFloats(0, 0, 2, 1); // direction of the tint, own length 0.5
    // The tint's alpha is the strength. The colour's length is sqrt(0.09 + 0.16) = 0.5, so at full
    // strength it becomes 0.5 along blue; its own alpha of 0.7 stays.
    c.tintTowards(tint);
    expectRgba(c, 0, 0, 0.5f, 0.7f);

    AM_Colour bright;
    bright.setFloats(1, 1, 1, 1);
    tint.setFloats(0, 0, 1, 1);
    bright.tintTowards(tint); // length sqrt(3) along blue: cut at 1
    expectRgba(bright, 0, 0, 1, 1);

    AM_Colour black;
    black.setFloats(0.2f, 0.2f, 0.2f, 1);
    // The colour is its own tint here, so the method must cope with both arguments being the same
    // object.
    black.tintTowards(black); // same direction: no change
    expectRgba(black, 0.2f, 0.2f, 0.2f, 1);
}

TEST(Colour, UnpremultiplyAndCopy)
{
    AM_Colour c;
    c.setFloats(0.25f, 0.5f, 0.1f, 0.5f);
    c.unpremultiply();
    expectRgba(c, 0.5f, 1.0f, 0.2f, 0.5f);

    AM_Colour clear;
    clear.setFloats(0.3f, 0.3f, 0.3f, 0);
    // With alpha 0 there is nothing to divide by, so the channels stay as they are.
    clear.unpremultiply();
    expectRgba(clear, 0.3f, 0.3f, 0.3f, 0);

    AM_Colour named(nullptr, "keepMe");
    named.setLocation(0.4f);
    named.setHsv(10, 0.1f, 0.2f);
    // Only the four channels are copied. Name, location and HSV fields stay, so toHsv is needed
    // before the hue describes the new colour.
    named.copyColour(c);
    expectRgba(named, 0.5f, 1.0f, 0.2f, 0.5f);
    EXPECT_STREQ(named.getName(), "keepMe");
    EXPECT_FLOAT_EQ(named.getLocation(), 0.4f);
    EXPECT_FLOAT_EQ(named.getHue(), 10);
}
