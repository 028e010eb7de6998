/*
 * Turns clicks into note and velocity sends and paints a piano keyboard from state polled from the
 * engine. computeGeometry derives key counts, widths and edges from the bounds and the key count;
 * noteAt and draw both rely on them, so it has to run after either one changes. mouseDown asks
 * noteAt for the key, checks the held bit map and writes the remote key port before the remote
 * velocity port. timerTick copies the meters and the bit map into fields and requests a repaint
 * when one differs, and draw then works from those copies.
 */
#include "gui/controls/AM_View_Keyboard.h"

#include "gui/AM_Menu.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const int32_t kMeterTypes[] = {k_meter};
const int32_t kIntegerTypes[] = {k_integer};
const int32_t kBlockTypes[] = {AM_ParamType_LevelBlock}; // the held-note bits
const AM_PortDesc kPorts[] = {
    {0, "KeyMeter", 1, kMeterTypes},
    {1, "VelMeter", 1, kMeterTypes},
    {2, "RemoteKey", 1, kIntegerTypes},
    {3, "RemoteVel", 1, kIntegerTypes},
    {4, "KeyPressed", 1, kBlockTypes},
};
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "Value"};
// The order has to match the GraphicSlot enum, because draw finds a pressed key's picture as
// kGraphicPressedC plus the semitone.
const AM_ViewControl::SlotName kGraphicSlots[] = {
    "KeyboardBackground", "KeyboardValue", "KeyboardHandle", "key_wp", "key_cp",  "key_csp", "key_dp",  "key_dsp",
    "key_ep",             "key_fp",        "key_fsp",        "key_gp", "key_gsp", "key_ap",  "key_asp", "key_hp"};

constexpr int kDesignMenu = 0x7fffffff;
constexpr int kMaxOctaves = 12;
constexpr float kBlackKeyDepth = 0.65f; // of the keyboard's height

const int kWhiteSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
const int kBlackSemitones[5] = {1, 3, 6, 8, 10};
// Indexed by the keys left over after whole octaves, counted from C. A rest of 8 covers semitones
// 0 to 7, which gives 5 white and 3 black keys.
const int kWhiteKeysOfRest[12] = {0, 1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};
const int kBlackKeysOfRest[12] = {0, 0, 1, 1, 2, 2, 2, 3, 3, 4, 4, 5};
// Left edges of the black keys in percent of an octave.
const float kBlackKeyPercent[5] = {9.285714f, 25.0f, 51.42857f, 67.14286f, 82.14286f};
// Index of a white semitone among the white keys; -1 for a black one.
const int kWhiteIndex[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};

bool isBlack(int semitone)
{
    return kWhiteIndex[semitone] < 0;
}

using AM_ValueControlKit::truncated;
} // namespace

AM_ControlTypeRecord AM_View_Keyboard::typeRecord = {"Keyboard", 720.0f, 108.0f, 0x1700, AM_View_Keyboard::create,
                                                     nullptr, 0};

AM_ViewControl* AM_View_Keyboard::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_Keyboard(viewMan, bounds);
}

AM_View_Keyboard::AM_View_Keyboard(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "Keyboard %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    // The counts 5, 3 and 16 have to equal the lengths of the port, colour and graphic tables
    // handed over with them.
    setup(0, 5, kPorts, 0, nullptr, 3, kColourSlots, 16, kGraphicSlots, true);
    computeGeometry();
}

void AM_View_Keyboard::setKeyCount(int count)
{
    // At least one key remains, so whiteKeys is not zero and the division for the white key width
    // has a divisor. The upper limit of 144 equals the octaves the loop in computeGeometry can
    // count.
    keyCount = std::clamp(count, 1, kMaxOctaves * 12);
    computeGeometry();
}

// Splits keyCount into whole octaves and a rest, then places the twelve key edges of one octave.
// With 61 keys on a width of 720 there are 5 octaves and a rest of 1, so 36 white and 25 black
// keys, a white width of 20, an octave of 140 and a black width of about 13.
void AM_View_Keyboard::computeGeometry()
{
    whiteKeys = 0;
    blackKeys = 0;
    octaves = 0;
    int rest = keyCount;
    while (rest >= 12 && octaves < kMaxOctaves)
    {
        whiteKeys += 7;
        blackKeys += 5;
        ++octaves;
        rest -= 12;
    }
    rest = std::clamp(rest, 0, 11);
    whiteKeys += kWhiteKeysOfRest[rest];
    blackKeys += kBlackKeysOfRest[rest];

    whiteWidth = whiteKeys > 0 ? bounds.width / static_cast<float>(whiteKeys) : 0.0f;
    octaveWidth = 7.0f * whiteWidth;
    blackWidth = octaveWidth * 7.85714f * 0.01f + 2.0f;
    const float o = octaveWidth;
    // The edges are left borders relative to the octave's C and have to rise with the semitone,
    // since noteAt searches them from the top down. In a 140 pixel octave they begin 0, 13, 26,
    // 35, 48, 60.
    keyEdges[0] = 0.0f;
    keyEdges[1] = o * 0.0928571f;
    keyEdges[2] = keyEdges[1] + blackWidth;
    keyEdges[3] = o * 0.25f;
    keyEdges[4] = keyEdges[3] + blackWidth;
    keyEdges[5] = 3.0f * whiteWidth;
    keyEdges[6] = o * 0.5142857f;
    keyEdges[7] = keyEdges[6] + blackWidth;
    keyEdges[8] = o * 0.6714286f;
    keyEdges[9] = keyEdges[8] + blackWidth;
    keyEdges[10] = o * 0.8214286f;
    keyEdges[11] = keyEdges[10] + blackWidth;
    blackHeight = truncated(bounds.height * kBlackKeyDepth);
}

void AM_View_Keyboard::boundsChanged()
{
    computeGeometry();
}

bool AM_View_Keyboard::isHeld(int note) const
{
    // The range test comes first so that no index leaves the array. Note 61 is bit 5 of byte 7.
    return note >= 0 && note < 8 * kHeldBytes && (held[note / 8] & (1u << (note % 8))) != 0;
}

const float* AM_View_Keyboard::getPortValue(int, AM_ViewControl*)
{
    return &remoteNote;
}

void AM_View_Keyboard::setParameterValue(int port, const float* value)
{
    // Null leaves the fields as they are but is still passed on. The held keys have no case here,
    // as timerTick reads them as a byte block.
    if (value)
    {
        switch (port)
        {
        case kPortKeyMeter: playedNote = *value; break;
        case kPortVelMeter: playedVelocity = *value; break;
        case kPortRemoteKey: remoteNote = *value; break;
        case kPortRemoteVel: remoteVelocity = *value; break;
        default: break;
        }
    }
    AM_ViewControl::setParameterValue(port, value);
}

// Finds the octave from x, then the key inside it, and scales the velocity to the length of the
// key that was hit. The outputs are written only on success. With 61 keys on 720 by 108 pixels, a
// point at x 15 and y 35 lies on the black key 37, whose depth is 70: 35 * 127 / 70 truncates to
// 63, so the velocity is 65.
bool AM_View_Keyboard::noteAt(const AM_Point& point, int* note, int* velocity) const
{
    float x = point.x - bounds.x;
    const float y = point.y - bounds.y;
    // The negated comparisons also reject NaN, which a plain "less than" test would let through.
    if (!(octaveWidth > 0.0f) || !(bounds.height > 0.0f) || !(x >= 0.0f) || !(y >= 0.0f))
        return false;
    const int octaveSteps = truncated(x / octaveWidth);
    const int octave = 3 + octaveSteps;
    x -= static_cast<float>(octaveSteps) * octaveWidth;

    int semitone;
    float depth = bounds.height;
    // Below the black keys the white keys have equal widths, so a division finds the key. Higher
    // up the edges are uneven, and the last edge at or left of x decides.
    if (y > static_cast<float>(blackHeight))
        semitone = kWhiteSemitones[std::clamp(truncated(x / whiteWidth), 0, 6)];
    else
    {
        semitone = 0;
        for (int s = 11; s >= 0; --s)
            if (keyEdges[s] <= x)
            {
                semitone = s;
                break;
            }
        if (isBlack(semitone) && blackHeight > 0)
            depth = static_cast<float>(blackHeight);
    }
    const int n = octave * 12 + semitone;
    // Only the drawn keys play (the last is kFirstNote + keyCount - 1).
    if (n < kFirstNote || n > std::min(kFirstNote + keyCount - 1, 127))
        return false;
    *note = n;
    // 1 at the key's far end up to 127 at its top edge (MIDI has no velocity 128).
    *velocity = std::clamp(128 - truncated(y * 127.0f / depth), 1, 127);
    return true;
}

// Sends the key before the velocity in both pairs, so that each velocity refers to the key just
// sent. Returning false also after a successful press keeps the control from tracking the mouse.
bool AM_View_Keyboard::mouseDown(const AM_Point& point, uint32_t)
{
    int note = 0;
    int velocity = 0;
    if (!noteAt(point, &note, &velocity))
        return false;
    if (isHeld(note))
        velocity = 0; // a click on a held key releases it
    else
    {
        // The previous note ends before the new one starts.
        remoteVelocity = 0.0f;
        // remoteNote changes only in setParameterValue, so the release names the key last reported
        // there. Before the first report it is 0, and note 0 gets the velocity 0.
        const float previous = remoteNote;
        setValueFromUser(kPortRemoteKey, &previous);
        setValueFromUser(kPortRemoteVel, &remoteVelocity);
    }
    const float n = static_cast<float>(note);
    const float v = static_cast<float>(velocity);
    setValueFromUser(kPortRemoteKey, &n);
    setValueFromUser(kPortRemoteVel, &v);
    return false;
}

void AM_View_Keyboard::mouseDoubleClick(const AM_Point& point, uint32_t buttons)
{
    // The second click counts as a further press, so it releases the note if the bit map already
    // shows it as held.
    mouseDown(point, buttons);
}

void AM_View_Keyboard::mouseUp(const AM_Point& point, uint32_t buttons)
{
    mouseDrag(point, buttons);
}

bool AM_View_Keyboard::mouseWheel(const AM_Point&, float, uint32_t)
{
    return false;
}

void AM_View_Keyboard::timerTick()
{
    if (!isVisible(false))
        return;
    bool changed = false;
    auto poll = [this, &changed](int port, float& field) {
        const AM_ControlPort* p = getPort(port);
        if (!p || !p->isBound())
            return;
        // The base version is named explicitly because this class's own getPortValue returns the
        // remote note for whatever port is asked.
        const float* v = AM_ViewControl::getPortValue(port, this);
        if (v && *v != field)
        {
            field = *v;
            changed = true;
        }
    };
    poll(kPortKeyMeter, playedNote);
    poll(kPortVelMeter, playedVelocity);

    const AM_ControlPort* keys = getPort(kPortKeyPressed);
    // The map is read only when its parameter declares all 16 bytes.
    if (keys && keys->parameter && keys->parameter->maxValue >= static_cast<float>(kHeldBytes))
    {
        const auto* block = reinterpret_cast<const uint8_t*>(AM_ViewControl::getPortValue(kPortKeyPressed, this));
        if (block && std::memcmp(block, held, kHeldBytes) != 0)
        {
            // The copy lets draw and isHeld work without the engine's block, and serves as the
            // reference for the next comparison.
            std::memcpy(held, block, kHeldBytes);
            changed = true;
        }
    }
    if (changed)
        invalidate();
}

bool AM_View_Keyboard::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    // The low 16 bits carry the menu group. Commands of this control's group are reported as
    // handled without any effect; others go to the base class.
    if (menuId == kDesignMenu && itemIndex > 0 && (item & 0xffff) == kOwnMenuGroup)
        return true;
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

void AM_View_Keyboard::buildContextMenu(const AM_Point& point, bool open)
{
    AM_ValueControlKit::designMenu(this, point, open, {AM_ValueControlKit::menuItem("-", 0)});
}

void AM_View_Keyboard::draw(AM_Context* context)
{
    if (!context)
        return;
    if (AM_Graphic* graphic = getGraphic(kGraphicBackground))
        graphic->drawPlain(context, bounds, 1.0f);
    if (AM_Colour* colour = getColour(kColourBackground))
    {
        context->setPaint(colour);
        context->fillRect(bounds);
    }
    const int played = truncated(playedNote);
    const float top = bounds.y;
    const float bottom = bounds.y + bounds.height;
    if (AM_Colour* border = getColour(kColourBorder))
    {
        context->setPaint(border);
        const float keyWidth = whiteKeys > 0 ? bounds.width / static_cast<float>(whiteKeys) : 0.0f;
        for (int k = 0; k < whiteKeys; ++k)
        {
            const int semitone = kWhiteSemitones[k % 7];
            const float x = bounds.x + static_cast<float>(k) * keyWidth + 0.5f;
            // C and F have no black key on their left, so their separating line runs the full
            // height. The other lines start where the black keys end.
            const float depth = semitone == 0 || semitone == 5 ? 0.0f : kBlackKeyDepth;
            context->drawLine(x, top + static_cast<float>(truncated(bounds.height * depth)) + 0.5f, x, bottom - 1.5f,
                              1.0f);
            // The key index gives octave and semitone: k = 9 is octave 1, semitone 4, so note 36 +
            // 12 + 4 = 52.
            const int note = kFirstNote + 12 * (k / 7) + semitone;
            context->drawLine(x + keyWidth - 2.0f, bottom - 1.5f, x, bottom - 1.5f, note == played ? 4.0f : 1.0f);
        }
        const float blackBottom = top + static_cast<float>(truncated(bounds.height * kBlackKeyDepth)) - 0.5f;
        for (int k = 0; k < blackKeys; ++k)
        {
            const float x = bounds.x + static_cast<float>(k / 5) * octaveWidth +
                            octaveWidth * kBlackKeyPercent[k % 5] * 0.01f - 0.5f;
            context->drawLine(x, top + 0.5f, x, blackBottom, 1.0f);
            const int note = kFirstNote + 12 * (k / 5) + kBlackSemitones[k % 5];
            context->drawLine(x + octaveWidth * 0.0785714f - 2.0f, blackBottom, x, blackBottom,
                              note == played ? 4.0f : 1.0f);
        }
    }
    for (int note = kFirstNote; note < kFirstNote + 60; ++note)
    {
        if (!isHeld(note))
            continue;
        const int semitone = note % 12;
        AM_Graphic* graphic = getGraphic(kGraphicPressedC + semitone);
        if (!graphic)
            continue;
        // Note 36 has the octave number 3, hence the subtraction. In a 140 pixel octave, note 61
        // starts at 2 * 140 + 13 - 1 = 292 pixels from the left border.
        float left = bounds.x + static_cast<float>(note / 12 - 3) * octaveWidth;
        left += isBlack(semitone) ? keyEdges[semitone] - 1.0f : static_cast<float>(kWhiteIndex[semitone]) * whiteWidth;
        graphic->drawPlain(context, {left, top, graphic->getWidth(), graphic->getHeight()}, 1.0f);
    }
    // The loop ends at note 95 because this key has a picture of its own; by its semitone it would
    // get the one for a C between other keys.
    if (isHeld(kFirstNote + 60))
        if (AM_Graphic* graphic = getGraphic(kGraphicTopKey))
            graphic->drawPlain(context, {bounds.x + 5.0f * octaveWidth, top, graphic->getWidth(), graphic->getHeight()},
                               1.0f);
    // Drawn last, so it lies over the keys and the pressed pictures.
    if (AM_Graphic* graphic = getGraphic(kGraphicValue))
        graphic->drawPlain(context, bounds, 1.0f);
}
