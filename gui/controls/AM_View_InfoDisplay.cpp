/*
 * The display switches between an idle view and a published value record, and two tick counters
 * decide which one is seen. Messages set the counters, timerTick runs them down, and draw shows
 * the idle view once showCountdown is below 1. Connecting a port fills name arrays from the
 * parameter's own texts, which the watermark and the popup menu then use. Menu choices travel as
 * one 32-bit word, packed in buildPressMenu and buildDesignItems and unpacked in
 * handleMenuCommand. The info mask and channel switch are saved with the control and read back
 * through setProperty.
 */
#include "gui/controls/AM_View_InfoDisplay.h"

#include "gui/AM_ScriptWriter.h"
#include "gui/AM_ViewControlText.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AM_Files/AM_PresetList.h"
#include "AudioModulesFrame/AM_EngineRecords.h"
#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace AM_ValueControlKit;

namespace
{
const int32_t kIntegerTypes[] = {k_integer};
// The order matches the Port enum, because the enum values are used as port numbers.
const AM_PortDesc kPorts[] = {{0, "integer", 1, kIntegerTypes},
                              {1, "MIDILearnMode", 1, kIntegerTypes},
                              {2, "MIDILearnType", 1, kIntegerTypes},
                              {3, "Display PAGES", 1, kIntegerTypes}};
const AM_ViewControl::SlotName kColourSlots[] = {"Background", "Border", "Text"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"Background"};
// Parameter names indexed by port number. Port 0 has no entry, as setVisible starts its search at
// port 1.
const char* const kAutoBound[] = {nullptr, "MidiL", "MidiT", "PagesOn"};
// The position of a name is the value written to the "ChLay" parameter, so reordering the list
// would change what a menu item selects. The menu loop's count of 9 must match it.
const char* const kLayoutNames[] = {"auto/surround", "multichannel", "stereo 1+2", "stereo 3+4",    "stereo 5+6",
                                    "stereo 7+8",    "mono",         "stereo-surround", "mono-surround"};
// As with the layouts, the position is the value, here of "SurrO", and the menu loop counts 3.
const char* const kSurroundNames[] = {"all channels", "no lfe", "dry c + lfe"};
constexpr int kMessageQueryIncludeJunk = 89;

int boundedLength(const char* text, int capacity)
{
    int n = 0;
    // The capacity is tested before the character is read, so an array without a terminator is not
    // overrun. Null text counts as length 0.
    while (text && n < capacity && text[n])
        ++n;
    return n;
}
} // namespace

AM_ControlTypeRecord AM_View_InfoDisplay::typeRecord = {"InfoDisplay", 200.0f, 24.0f, 0, AM_View_InfoDisplay::create,
                                                        nullptr, 0};

AM_ViewControl* AM_View_InfoDisplay::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_InfoDisplay(viewMan, bounds);
}

AM_View_InfoDisplay::AM_View_InfoDisplay(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "InfoDisplay %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    setup(AM_ObjectFlag_DisplayChain, 4, kPorts, 0, nullptr, 3, kColourSlots, 1, kGraphicSlots, true);
    // A virtual call from a constructor runs this class's version, so an override in a derived
    // class does not take part here.
    copyVersionText();
}

AM_View_InfoDisplay::~AM_View_InfoDisplay() = default;

void AM_View_InfoDisplay::copyVersionText()
{
    AM_View_Interface* viewInterface = getViewInterface();
    // Without an interface the version text stays as it was, which is empty after construction.
    if (!viewInterface)
        return;
    AM_PluginInfo info;
    viewInterface->getProcessDescription(&info);
    AM_ControlText::copyText(versionText, kNameSize, info.nameAndVersion, kNameSize);
}

const char* AM_View_InfoDisplay::getModeName(int k) const
{
    // Valid indexes are 0 to modeCount - 1. Before a mode parameter is connected there is no array
    // and the answer is null.
    return modeNames && k >= 0 && k < modeCount ? modeNames[k] : nullptr;
}

void AM_View_InfoDisplay::buildNames(std::unique_ptr<char[][kNameSize]>& names, int& count,
                                     AM_ParameterInfo* parameter, bool modes)
{
    // The old names go first, so an empty range leaves no names from an earlier parameter behind.
    names.reset();
    count = 0;
    const int last = truncToInt(parameter->maxValue - parameter->minValue);
    // Both ends of the range count: 0 to 4 gives last = 4 and n = 5. The cap of kMaxNames bounds
    // the allocation for wide ranges.
    const int n = std::min(last + 1, kMaxNames);
    if (n <= 0)
        return;
    names = std::make_unique<char[][kNameSize]>(static_cast<size_t>(n));
    count = n;
    AM_View_Interface* viewInterface = getViewInterface();
    for (int i = 0; i < n; ++i)
    {
        // Names are indexed from 0 while the parameter counts from its minimum. With a minimum of
        // 1, names[2] holds the text for value 3.
        const float v = parameter->minValue + static_cast<float>(i);
        char text[AM_View_Interface::kTextSize] = {};
        if (viewInterface)
            viewInterface->getParameterText(parameter->index, &v, text, sizeof text);
        // The entry at index last gets the native suffix. In a range cut by kMaxNames that index
        // is not reached, so no name carries it.
        if (modes)
            AM_STD::sprintv(names[i], kNameSize, i < last ? "%s mode" : "%s mode (native)", text);
        else
            AM_ControlText::copyText(names[i], kNameSize, text, kNameSize);
    }
}

void AM_View_InfoDisplay::connectPort(int port, AM_ParameterInfo* parameter)
{
    // Names are built for integer parameters, since one name per whole step makes sense just
    // there. Other types still go to the base class for the connection itself.
    if (parameter && parameter->baseType() == k_integer)
    {
        if (port == kPortMode)
        {
            // Kept because draw leaves out the watermark when the current value has reached this
            // maximum, the native mode.
            port0Maximum = truncToInt(parameter->maxValue);
            buildNames(modeNames, modeCount, parameter, true);
        }
        else if (port == kPortLearnMode)
            buildNames(learnModeNames, learnModeCount, parameter, false);
        else if (port == kPortLearnType)
            buildNames(learnTypeNames, learnTypeCount, parameter, false);
    }
    AM_ViewControl::connectPort(port, parameter);
}

void AM_View_InfoDisplay::setVisible(bool on, uint32_t mask, bool withSiblings)
{
    const bool wasVisible = visible;
    AM_ViewControl::setVisible(on, mask, withSiblings);
    // Continues just on the change from hidden to visible, so repeated calls while shown do not
    // search for parameters again.
    if (!visible || wasVisible)
        return;
    AM_View_Interface* viewInterface = getViewInterface();
    if (!viewInterface)
        return;
    for (int port = kPortLearnMode; port <= kPortPages; ++port)
    {
        // A port that already has a parameter keeps it. Going through this class's connectPort
        // also builds the MIDI-learn names for ports 1 and 2.
        if (getPort(port)->isBound())
            continue;
        if (AM_ParameterInfo* parameter = viewInterface->findParameter("PCore", kAutoBound[port]))
            connectPort(port, parameter);
    }
}

void AM_View_InfoDisplay::passOn(AM_Object* sender, int message, int value, void* data)
{
    // The test against this stops a chain entry that points back to itself from recursing without
    // end.
    if (AM_ViewControl* next = getNextInDisplayChain(); next && next != this)
        next->receiveMessage(sender, message, value, data);
}

void AM_View_InfoDisplay::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    if (message == AM_Message_ValueDisplay)
    {
        // Record 1 is shown even during the quiet period; other records wait until it has run out.
        // The range test must come before the shift, because shifting a 32-bit value by 32 or more
        // is undefined. Bit n of infoMask admits record n.
        if ((quietCountdown == 0 || value == 1) && value >= 0 && value < 32 && ((infoMask >> value) & 1u))
        {
            recordIndex = value;
            showCountdown = kShowTicks;
            invalidate();
        }
        // Passed on even when this display ignores the record, as another display in the chain may
        // have a different mask.
        passOn(sender, message, value, data);
    }
    else if (message == AM_Message_PresetNameShown)
    {
        // A copy: the announcing buffer may not outlive the message.
        hasPresetName = data != nullptr;
        AM_ControlText::copyText(presetName, kPresetNameSize, static_cast<const char*>(data),
                                 kPresetNameSize);
        // Ends any value view at once so the new name shows. The quiet period set below then keeps
        // records other than 1 from covering it for kQuietTicks ticks.
        showCountdown = 0;
        invalidate();
        passOn(sender, message, value, data);
        pollPort0();
        quietCountdown = kQuietTicks;
    }
    else if (message == AM_Message_PresetLoaded)
        quietCountdown = kQuietTicks;
    else if (message == AM_Message_EditorLoaded)
    {
        // Nothing was published while the editor was built: the idle view at once, and a touch shows right away.
        showCountdown = 0;
        quietCountdown = 0;
        invalidate();
    }
    // The messages handled above reach the base class as well.
    AM_ViewControl::receiveMessage(sender, message, value, data);
}

void AM_View_InfoDisplay::pollPort0()
{
    // While hidden or unconnected the last known value is kept.
    if (!isVisible(true))
        return;
    AM_ParameterInfo* parameter = usableParameter(this, kPortMode);
    AM_View_Interface* viewInterface = getViewInterface();
    if (!parameter || !viewInterface)
        return;
    if (const float* v = viewInterface->getParameterValue(parameter->index, this))
        port0Value = truncToInt(*v);
}

void AM_View_InfoDisplay::timerTick()
{
    if (quietCountdown > 0)
        --quietCountdown;
    // The redraw comes once, on the tick that reaches zero, and brings back the idle view. A
    // record that keeps arriving resets the counter to kShowTicks and so stays visible.
    if (showCountdown != 0)
    {
        --showCountdown;
        if (showCountdown == 0)
            invalidate();
    }
    // The counter rests at -1 while port 0 is unbound, so the first tick after a connection polls
    // at once. Once bound, kPollTicks = 50 gives a poll on each 51st tick: 50 ticks down to 0 and
    // one more to -1.
    if (pollCountdown >= 0)
        --pollCountdown;
    if (pollCountdown < 0 && getPort(kPortMode)->isBound())
    {
        const int before = port0Value;
        pollPort0();
        // Redraws just when the value moved, which keeps the regular polling from repainting an
        // unchanged display.
        if (port0Value != before)
            invalidate();
        pollCountdown = kPollTicks;
    }
}

bool AM_View_InfoDisplay::mouseWheel(const AM_Point&, float, uint32_t)
{
    return true;
}

void AM_View_InfoDisplay::draw(AM_Context* context)
{
    if (!context)
        return;
    // Text is cut at the control's edge. The popClip at the end must match this push, so a return
    // added in between would need its own.
    context->pushClip();
    context->clipTo(bounds);
    if (AM_Graphic* background = getGraphic(kGraphicBackground))
        background->drawPlain(context, bounds, 1.0f);
    if (AM_Colour* background = getColour(kColourBackground))
    {
        context->setPaint(background);
        context->fillRect(bounds);
    }
    if (AM_Colour* border = getColour(kColourBorder))
    {
        context->setPaint(border);
        // The half-unit inset puts the centre of a one-unit line on pixel centres and keeps the
        // frame within the bounds.
        context->frameRect(AM_Rect{bounds.x + 0.5f, bounds.y + 0.5f, bounds.width - 1.0f, bounds.height - 1.0f});
    }
    const AM_Rect text{bounds.x + 2.0f, bounds.y + 1.0f, bounds.width - 4.0f, bounds.height};
    float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (AM_Colour* textColour = getColour(kColourText))
    {
        colour[0] = textColour->getRed();
        colour[1] = textColour->getGreen();
        colour[2] = textColour->getBlue();
        colour[3] = textColour->getAlpha();
    }
    // Black is the fallback when no text colour is set.
    context->setColourFloats(colour);
    context->setFontSize(9.0f);
    const auto moved = [&](float dy) { return AM_Rect{text.x, text.y + dy, text.width, text.height}; };

    if (showCountdown < 1)
    {
        // The highest value is the native mode and gets no watermark: with a maximum of 4, values
        // 0 to 3 show one and 4 does not.
        if (port0Maximum > 0 && port0Value < port0Maximum)
            if (const char* mode = getModeName(port0Value))
            {
                // The first word of the mode name as a faint watermark.
                char word[kNameSize];
                AM_ControlText::copyText(word, kNameSize, mode, kNameSize);
                // Cuts "stereo mode" to "stereo". The search starts at the second character, so a
                // leading space does not empty the word; the test of word[0] keeps an empty word
                // from being searched past its terminator.
                if (char* space = word[0] ? std::strchr(word + 1, ' ') : nullptr)
                    *space = 0;
                // A tenth of the text's alpha keeps the word behind the preset name. Size and
                // colour are put back afterwards because the text that follows relies on them.
                const float faint[4] = {colour[0], colour[1], colour[2], colour[3] * 0.1f};
                context->setColourFloats(faint);
                context->setFontSize(20.0f);
                context->drawText(word, text, 2, 0);
                context->setFontSize(9.0f);
                context->setColourFloats(colour);
            }
        // A preset called "initialize" counts as no preset, and the version text is shown instead.
        if (hasPresetName && std::strcmp(presetName, "initialize") != 0)
        {
            const int length = boundedLength(presetName, kPresetNameSize);
            // Longer names get smaller type to fit the line: up to 15 characters at 20, 16 to 26
            // at 14, and 27 or more at 10. The upward shift changes with the size.
            if (length < 16)
            {
                context->setFontSize(20.0f);
                context->drawText(presetName, moved(-4.0f), 1, 0);
            }
            else
            {
                context->setFontSize(length < 27 ? 14.0f : 10.0f);
                context->drawText(presetName, moved(-2.0f), 1, 0);
            }
            context->setFontSize(9.0f);
        }
        else
            context->drawText(versionText, text, 0, 0);
    }
    else if (const AM_ValueDisplayRecord* record = services()->getValueDisplayRecord(recordIndex))
    {
        const char* first = nullptr;
        // The source is an untyped pointer, and its real type follows from the record number:
        // module information for 0, a GUI object for 1. Whoever publishes a record must keep to
        // that, or these casts read the wrong type.
        if (record->source && recordIndex == 0)
            first = static_cast<const AM_ViewModuleInfo*>(record->source)->longName;
        else if (record->source && recordIndex == 1)
            first = static_cast<const AM_GuiObject*>(record->source)->getName();
        char line[AM_ValueDisplayRecord::kTextSize + 1];
        if (first)
        {
            // A module name gets less room than an object name, so a long one is cut short.
            const int room = recordIndex == 0 ? 24 : AM_ValueDisplayRecord::kTextSize;
            AM_ControlText::copyText(line, room, first, room);
            context->drawText(line, text, 0, 0);
        }
        constexpr int kRoom = AM_ValueDisplayRecord::kTextSize;
        AM_ControlText::copyText(line, kRoom, record->label, kRoom);
        context->drawText(line, moved(12.0f), 0, 0);
        AM_ControlText::copyText(line, kRoom, record->text, kRoom);
        // Up to 13 characters are drawn large, with the net shift of -1 raising the taller text.
        // Longer values stay small on the label's line.
        if (boundedLength(line, AM_ValueDisplayRecord::kTextSize) < 14)
        {
            context->setFontSize(20.0f);
            context->drawText(line, moved(12.0f - 13.0f), 2, 0);
            context->setFontSize(9.0f);
        }
        else
            context->drawText(line, moved(12.0f), 2, 0);
    }
    context->popClip();
}

std::vector<AM_ValueMenuItem> AM_View_InfoDisplay::buildPressMenu(uint32_t buttons)
{
    std::vector<AM_ValueMenuItem> menu;
    const auto add = [&](const char* text, uint32_t commandWord, bool checked, const void* data = nullptr) {
        menu.push_back(menuItem(text, commandWord, checked, 0, data));
    };
    AM_View_Interface* viewInterface = getViewInterface();
    const bool secondary = (buttons & AM_Input_Secondary) != 0;
    AM_ParameterInfo* learnMode = usableParameter(this, kPortLearnMode);
    AM_ParameterInfo* learnType = usableParameter(this, kPortLearnType);
    // The MIDI entries need both learn parameters; one alone does not open the submenu.
    if (secondary && learnMode && learnType && viewInterface)
    {
        const auto current = [&](AM_ParameterInfo* p) {
            const float* v = viewInterface->getParameterValue(p->index, this);
            return v ? truncToInt(*v) : 0;
        };
        AM_ValueMenuItem sub = menuItem("MIDI Controllers", 0);
        // The entries that follow belong to this submenu through their level of 1, so each one
        // added here must set it, separators included.
        sub.submenu = true;
        menu.push_back(sub);
        const auto addNames = [&](AM_ParameterInfo* p, char (*names)[kNameSize], int count) {
            const int now = current(p);
            for (int k = 0; k < count; ++k)
            {
                // The high word carries the parameter value itself, minimum included, and the
                // record travels as item data. The kind 25 handler can then write it without
                // knowing which parameter it is.
                const int v = truncToInt(p->minValue) + k;
                add(names[k], command(static_cast<uint32_t>(v), 25), v == now, p);
                menu.back().level = 1;
            }
        };
        addNames(learnMode, learnModeNames.get(), learnModeCount);
        add("-", 0, false);
        menu.back().level = 1;
        addNames(learnType, learnTypeNames.get(), learnTypeCount);
        add("-", 0, false);
        menu.back().level = 1;
        if (AM_ParameterInfo* pages = usableParameter(this, kPortPages))
        {
            const int on = current(pages);
            // The item carries the opposite of the current state: 0 when the pages are on,
            // otherwise 1.
            add("Show Midi pages", command(static_cast<uint32_t>(on == 1 ? 0 : 1), 25), on == 1, pages);
            menu.back().level = 1;
        }
    }
    else
        AM_STD::debugPrint("( inModifiers & AM_ctrl && ports[ 1 ].ParamInfo != NULL && ports[ 2 ].ParamInfo != NULL "
                           ") false\n");

    // A secondary press shows either the channel options or the presets, not both. Without
    // channelInfo, a bound mode port also suppresses the presets, leaving the mode list below.
    // Other presses list presets.
    if (secondary && channelInfo && viewInterface)
    {
        if (AM_ParameterInfo* layout = viewInterface->findParameter("PCore", "ChLay"))
        {
            const float* v = viewInterface->getParameterValue(layout->index, this);
            // An unreadable value becomes -1, which matches no entry, so nothing is ticked.
            const int now = v ? truncToInt(*v) : -1;
            for (int k = 0; k < 9; ++k)
                add(kLayoutNames[k], command(kFirstLayout + static_cast<uint32_t>(k)), k == now);
            if (AM_ParameterInfo* surround = viewInterface->findParameter("PCore", "SurrO"))
            {
                const float* s = viewInterface->getParameterValue(surround->index, this);
                const int surroundNow = s ? truncToInt(*s) : -1;
                add("-", 0, false);
                for (int k = 0; k < 3; ++k)
                    add(kSurroundNames[k], command(kFirstSurround + static_cast<uint32_t>(k)), k == surroundNow);
            }
        }
    }
    else if (viewInterface && !(secondary && getPort(kPortMode)->isBound()))
    {
        if (PresetListItem* first = viewInterface->getFirstPreset(nullptr))
        {
            // Whoever answers the query writes through the pointer. With no root pane or no answer
            // it stays 0 and junk presets are left out.
            uint8_t includeJunk = 0;
            if (AM_ViewControl* root = services()->getRootPane())
                root->sendMessage(0, kMessageQueryIncludeJunk, 0, &includeJunk);
            const char* currentName = viewInterface->getCurrentPresetName(nullptr);
            const char* currentExtension = viewInterface->getCurrentPresetExtension(nullptr);
            PresetListItem* item = first;
            // The first preset is fetched without a junk filter, so it is tested here; later ones
            // go through getNext with the flag. The list may end at once if nothing else remains.
            if (!includeJunk && item->isJunk())
                item = item->getNext(false);
            for (; item; item = item->getNext(includeJunk != 0))
            {
                // Name and extension must both match, so two presets with the same name and
                // different extensions are told apart.
                const bool current = currentName && currentExtension && std::strcmp(item->name, currentName) == 0 &&
                                     std::strcmp(item->extension, currentExtension) == 0;
                add(item->name, command(kLoadPreset), current, item);
            }
        }
    }
    if (secondary && getPort(kPortMode)->isBound())
    {
        if (!menu.empty())
            add("-", 0, false);
        // Reads the value afresh, since the regular poll may be many ticks old and the tick mark
        // depends on it.
        pollPort0();
        // Items carry the index k, not the value. With a minimum of 1 and a current value of 3, k
        // = 2 is ticked, and the kind 23 handler adds the minimum back.
        for (int k = 0; k < modeCount; ++k)
            add(modeNames[k], command(static_cast<uint32_t>(k), 23), k == port0Value - truncToInt(getPort(kPortMode)->parameter->minValue));
    }
    return menu;
}

bool AM_View_InfoDisplay::mouseDown(const AM_Point& point, uint32_t buttons)
{
    const std::vector<AM_ValueMenuItem> menu = buildPressMenu(buttons);
    if (!menu.empty())
        showMenu(this, point, kPlayMenu, menu);
    return false;
}

bool AM_View_InfoDisplay::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    if (itemIndex == 0)
        return false;
    // The low 16 bits tell what sort of command it is and the high 16 bits carry its number or
    // value.
    const uint32_t kind = item & 0xffff;
    const uint32_t high = item >> 16;
    AM_View_Interface* viewInterface = getViewInterface();
    const void* data = nullptr;
    chosenItem(this, itemIndex, item, nullptr, &data);
    // The menu id matters as well as the kind: kind 5 with high word 2 loads a preset here but
    // switches the edit info in the design menu.
    if (menuId == kPlayMenu && kind == 5 && viewInterface)
    {
        if (high == kLoadPreset)
        {
            if (data)
                viewInterface->loadPreset(const_cast<PresetListItem*>(static_cast<const PresetListItem*>(data)),
                                          nullptr);
            return true;
        }
        const char* target = high >= kFirstLayout && high < kFirstLayout + 10       ? "ChLay"
                             : high >= kFirstSurround && high < kFirstSurround + 10 ? "SurrO"
                                                                                    : nullptr;
        if (target)
        {
            if (AM_ParameterInfo* p = viewInterface->findParameter("PCore", target))
            {
                // The offset within its range is the value: 203 sets "ChLay" to 3 and 301 sets
                // "SurrO" to 1.
                const float v = static_cast<float>(high - (target[0] == 'C' ? kFirstLayout : kFirstSurround));
                viewInterface->setParameter(p->index, &v);
            }
            return true;
        }
    }
    if (menuId == kPlayMenu && kind == 23)
    {
        if (AM_ParameterInfo* p = usableParameter(this, kPortMode))
        {
            const float v = static_cast<float>(high) + p->minValue;
            setValueFromUser(kPortMode, &v);
            // Brings the next poll forward to at most 11 ticks away, so the watermark soon follows
            // the choice. A poll due earlier is not delayed.
            pollCountdown = std::min(pollCountdown, 10);
        }
        return true;
    }
    if (menuId == kPlayMenu && kind == 25 && data && viewInterface)
    {
        // The MIDI controller items carry their parameter record.
        const auto* p = static_cast<const AM_ParameterInfo*>(data);
        const float v = static_cast<float>(high);
        viewInterface->setParameter(p->index, &v);
        return true;
    }
    if (menuId == kDesignMenu && kind == 5)
    {
        // Numbers below 100 are bit masks, not record numbers. Choosing edit info turns 0xffff
        // into 0xfffd, which shuts out record 1; choosing it again restores the bit. kChannelInfo
        // is 100 to stay clear of them.
        if (high < 100)
            infoMask ^= high;
        else if (high == kChannelInfo)
            channelInfo = !channelInfo;
        invalidate();
        return true;
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

std::vector<AM_ValueMenuItem> AM_View_InfoDisplay::buildDesignItems()
{
    return {menuItem("-", 0), toggleItem("parameter info", command(kParameterInfo), (infoMask & 1u) != 0),
            toggleItem("edit info", command(kEditInfo), (infoMask & 2u) != 0), menuItem("-", 0),
            toggleItem("channel info", command(kChannelInfo), channelInfo)};
}

void AM_View_InfoDisplay::buildContextMenu(const AM_Point& point, bool open)
{
    designMenu(this, point, open, buildDesignItems());
}

AM_ViewControl* AM_View_InfoDisplay::getControlInPoint(const AM_Point& point, bool relative)
{
    // With channel info on and outside edit mode, the control also answers for 12 units below its
    // lower edge. At y 10 with height 24 it takes points up to, but not including, y 46.
    if (!isEditMode() && visible && channelInfo && point.x >= bounds.x && point.x < bounds.x + bounds.width &&
        point.y >= bounds.y && point.y < bounds.y + bounds.height + 12.0f)
        return this;
    return AM_ViewControl::getControlInPoint(point, relative);
}

void AM_View_InfoDisplay::writeControl(FILE* file)
{
    AM_ViewControl::writeControl(file);
    if (!file || !getTypeRecord())
        return;
    // A 32-bit mask needs at most eight hex digits and a terminator.
    char mask[16];
    AM_STD::sprintv(mask, sizeof mask, "%X", infoMask);
    writeTextProperty(file, getName(), "infodisplaytype", mask);
    // Written just when on. Absence means off, which is the default of a newly built control.
    if (channelInfo)
        writeTextProperty(file, getName(), "channel", "YES");
}

void AM_View_InfoDisplay::setProperty(const char* propertyName, int id, const char* valueText)
{
    AM_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName || !valueText)
        return;
    if (std::strcmp(propertyName, "infodisplaytype") == 0)
    {
        // Starting from the current mask means text that is not a hex number leaves it unchanged.
        unsigned mask = infoMask;
        SScanf(valueText, "%X", &mask);
        infoMask = mask;
    }
    else if (std::strcmp(propertyName, "channel") == 0)
        channelInfo = true;
}
