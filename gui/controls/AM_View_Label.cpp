/*
 * Text reaches this control from the script, a bound text parameter or the preset information, and
 * lands in one of two buffers: the fixed text for capacities up to 32 bytes, the allocated
 * longText above that. longCapacity is the switch that setParameterValue, getShownText and
 * drawTextBlock consult. Drawing a long text also measures it, and a height that does not fit
 * starts a timer that resizes a preset information block step by step. Mouse presses go to the
 * parent control, whose answer decides whether the drag and release follow.
 */
#include "gui/controls/AM_View_Label.h"

#include "foundation/AM_Utf8.h"
#include "gui/AM_ScriptReader.h"
#include "gui/AM_ScriptWriter.h"
#include "gui/AM_View_Interface.h"
#include "gui/controls/AM_ValueControlKit.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "AudioModulesFrame/AM_ParameterInfo.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_STD_Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
const int32_t kTextTypes[] = {AM_ParamType_TextBlock};
const AM_PortDesc kPorts[] = {{0, "Text", 1, kTextTypes}};
const AM_ViewControl::SlotName kColourSlots[] = {"LabelBackground", "Text"};
const AM_ViewControl::SlotName kGraphicSlots[] = {"LabelBackground"};
enum
{
    // These values index kColourSlots, so both lists must keep the same order.
    kColourBackground = 0,
    kColourText = 1,
};

// Copies a parameter text of at most capacity bytes that need not be terminated.
void copyBlock(char* target, const char* source, int capacity, int maxChars)
{
    // The source is read only below capacity, so an unterminated block is not overrun, and
    // capacity 0 gives an empty text without reading it. The target needs room for the smaller of
    // the two limits plus the terminator.
    int n = 0;
    while (n < capacity && n < maxChars && source[n])
        ++n;
    std::memcpy(target, source, static_cast<size_t>(n));
    target[n] = 0;
}
} // namespace

AM_ControlTypeRecord AM_View_Label::typeRecord = {"Label", 64.0f, 12.0f, 0, AM_View_Label::create, nullptr, 0};

AM_ViewControl* AM_View_Label::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_Label(viewMan, bounds);
}

AM_View_Label::AM_View_Label(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char name[64];
    AM_STD::sprintv(name, sizeof name, "Label %d", static_cast<int>(getObjectId()));
    setName(name);
    setFactory(create);
    setup(0, 1, kPorts, 0, nullptr, 2, kColourSlots, 1, kGraphicSlots, false);
    // Black becomes the label's own colour only when neither the slot nor a colour named
    // "defaultText" exists.
    if (!getColour(kColourText) && !services()->findColour("defaultText"))
        setColour(services()->findColour("black"), kColourText);
    // A new label shows its own name, so setName must have run before this.
    AM_Utf8::copyBounded(text, kTextSize, getName());

    // The user's text settings for labels; what a preference holds is outside input and kept to sane values.
    AM_ViewControlHost* host = services();
    // Stored alignments use the numbers of the design menu: 0 left, 1 centre, 2 right. A stored 7
    // becomes 2.
    alignment = std::clamp(host->getIntPreference("Label", "labelTextAlignment", 0, 1), 0, 2);
    vAlignment = std::clamp(host->getIntPreference("Label", "labelTextVAlignment", 0, 1), 0, 2);
    const float size = host->getFloatPreference("Label", "labelTextSize", 0, 9.0f);
    // The finite test has to come first because clamp passes a NaN through: its comparisons with
    // NaN are false. A stored 300 gives 100, a NaN gives 9.
    textSize = std::isfinite(size) ? std::clamp(size, 1.0f, 100.0f) : 9.0f;
    const float offset = host->getFloatPreference("Label", "labelTextVOffset", 0, -2.0f);
    verticalOffset = std::isfinite(offset) ? std::clamp(offset, -20.0f, 20.0f) : -2.0f;
}

AM_View_Label::~AM_View_Label() = default;

void AM_View_Label::mouseDoubleClick(const AM_Point&, uint32_t)
{
    // The entered text comes back as message 51.
    if (isEditMode())
        services()->openTextEntry(this, kShortCapacity, text, nullptr, false);
    else if (getPort(0) && getPort(0)->isBound())
    {
        // The capacity handed over is limited to the bytes allocated for longText, which may
        // differ from the parameter's own capacity.
        if (longCapacity > kShortCapacity && longText)
            services()->openTextEntry(this, std::min(longCapacity, longTextSize), longText.get(), nullptr, true);
        else
            services()->openTextEntry(this, kShortCapacity, text, nullptr, false);
    }
}

// Size 9 gives 0.9, raised to 1.2; size 20 gives 2.0; size 30 gives 3.0, cut to 2.5.
float AM_View_Label::shadowOffset(float size)
{
    return std::clamp(size * 0.1f, 1.2f, 2.5f);
}

// The buffer grows but does not shrink here. A new allocation is zeroed and so reads as an empty
// text; the old content is dropped, and pointers taken earlier from getLongText become invalid.
void AM_View_Label::ensureLongText(int capacity)
{
    if (!longText || longTextSize < capacity)
    {
        longText = std::make_unique<char[]>(static_cast<size_t>(capacity));
        longTextSize = capacity;
    }
}

void AM_View_Label::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    // A rename from the design menu edits the control's name: the base finishes it.
    if (message == AM_Message_TextEntered && data != getName())
    {
        if (isEditMode())
            invalidate();
        else if (getPort(0) && getPort(0)->isBound())
        {
            // The buffer is chosen by the same capacity rule as in setParameterValue. Parameter
            // values travel as const float*, so the characters go through a cast.
            const char* shown = longCapacity > kShortCapacity ? getLongText() : text;
            setValueFromUser(0, reinterpret_cast<const float*>(shown));
        }
        // Entered label text stops here. The base gets the message only when data points at the
        // name itself: the test compares addresses, not characters.
        return;
    }
    // The block is a joined copy of several parameter texts, so it has to be built again to follow
    // them.
    if (message == 54 && metaDisplay)
        buildMetaText();
    AM_ViewControl::receiveMessage(sender, message, value, data);
}

void AM_View_Label::connectPort(int port, AM_ParameterInfo* parameter)
{
    if (port == 0 && parameter)
    {
        // Capacities come from parameter records: keep them to a sane size.
        const float maximum = parameter->maxValue;
        // A NaN or a maximum outside the range fails the test and gives 0, which makes
        // setParameterValue store an empty text. A maximum of 128 gives 128 and selects the long
        // buffer.
        const int capacity = maximum >= 1.0f && maximum <= 65536.0f ? static_cast<int>(maximum) : 0;
        if (capacity > longCapacity && capacity > kShortCapacity)
            ensureLongText(capacity);
        longCapacity = capacity;
    }
    AM_ViewControl::connectPort(port, parameter);
}

void AM_View_Label::setParameterValue(int port, const float* value)
{
    if (port != 0)
        return;
    AM_ViewControl::setParameterValue(port, value);
    const char* source = reinterpret_cast<const char*>(value);
    // A value that is the label's own buffer is already in place, and memcpy must not be given
    // overlapping memory.
    if (!source || source == text)
        return;
    if (longCapacity <= kShortCapacity)
        copyBlock(text, source, longCapacity, kTextSize - 1);
    else
    {
        // The limit of longCapacity - 1 keeps the last byte for the terminator: a capacity of 128
        // holds at most 127 characters.
        ensureLongText(longCapacity);
        longText[0] = 0;
        copyBlock(longText.get(), source, longCapacity, longCapacity - 1);
    }
    invalidate();
}

bool AM_View_Label::mouseDown(const AM_Point& point, uint32_t buttons)
{
    if (AM_ViewControl* parentControl = getParentControl())
    {
        // The parent's answer is remembered so that mouseDrag and mouseUp reach it only after it
        // accepted the press. Without a parent the flag keeps its value.
        forwarding = parentControl->mouseDown(point, buttons);
        return forwarding;
    }
    return forwarding;
}

void AM_View_Label::mouseDrag(const AM_Point& point, uint32_t buttons)
{
    if (forwarding)
        if (AM_ViewControl* parentControl = getParentControl())
            parentControl->mouseDrag(point, buttons);
}

void AM_View_Label::mouseUp(const AM_Point& point, uint32_t buttons)
{
    if (!forwarding)
        return;
    if (AM_ViewControl* parentControl = getParentControl())
        parentControl->mouseUp(point, buttons);
    // The release ends the forwarding, so later drags stay here until another press is accepted.
    forwarding = false;
}

bool AM_View_Label::keyPressed(int key, uint32_t, int)
{
    if (!isEditMode())
        return false;
    if (key == '+')
        textSize += 1.0f;
    else if (key == '-')
    {
        // At size 3 or below the key leaves the size alone but still counts as handled.
        if (textSize > 3.0f)
            textSize -= 1.0f;
    }
    else
        return false;
    invalidate();
    return true;
}

// Moves the height towards wrappedHeight - 4 by at most 16 per tick. With a wrapped height of 100
// and a height of 60 the steps are 16, 16 and 4, ending at 96; the step of 4 stops the timer.
void AM_View_Label::timerTick()
{
    if (!metaDisplay)
        return;
    float d = wrappedHeight - (bounds.height + 4.0f);
    if (d == 0.0f)
        return;
    if (d >= -16.0f && d <= 16.0f)
        setTimerActive(false); // converged: this is the last step
    d = std::clamp(d, -16.0f, 16.0f);
    AM_ViewControl* parentControl = getParentControl();
    // The parent is redrawn before and after the change, so the area covered by the old bounds is
    // refreshed as well as the new one.
    if (parentControl)
        parentControl->invalidate();
    bounds.height += d;
    if (parentControl)
    {
        AM_Rect parentBounds = parentControl->getBounds();
        // The parent changes by the same amount as the label, which keeps the space below the
        // label constant.
        parentBounds.height += d;
        parentControl->setBounds(parentBounds);
        parentControl->invalidate();
    }
}

void AM_View_Label::buildContextMenu(const AM_Point& point, bool open)
{
    using namespace AM_ValueControlKit;
    // The command numbers here must match the cases in handleMenuCommand.
    designMenu(this, point, open,
               {toggleItem("parentClickThrough", command(1), forwarding), toggleItem("metaDisplay", command(2), metaDisplay),
                menuItem("-", 0), menuItem("align left", command(3), alignment == 0),
                menuItem("align center", command(4), alignment == 1),
                menuItem("align right", command(5), alignment == 2), toggleItem("hasShadow", command(6), hasShadow)});
}

bool AM_View_Label::handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item)
{
    // The low word names the item group and the high word the command: 0x00040005 is command 4 of
    // group 5, which centres the text.
    if (menuId == kDesignMenu && (item & 0xffff) == kOwnMenuGroup)
    {
        switch (item >> 16)
        {
        case 1: forwarding = !forwarding; break;
        case 2:
            metaDisplay = !metaDisplay;
            if (metaDisplay)
                buildMetaText();
            break;
        case 3: alignment = 0; break;
        case 4: alignment = 1; break;
        case 5: alignment = 2; break;
        case 6: hasShadow = !hasShadow; break;
        default: return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
        }
        invalidate();
        return true;
    }
    return AM_ViewControl::handleMenuCommand(point, menuId, itemIndex, item);
}

std::string AM_View_Label::getShownText()
{
    std::string shown = longCapacity <= kShortCapacity ? text : getLongText();
    const AM_ControlPort* port = getPort(0);
    AM_View_Interface* vi = getViewInterface();
    // The name is shortened only for the one parameter found as "PFile", compared by address;
    // other texts are returned unchanged.
    if (!port || !port->isBound() || !vi || port->parameter != vi->findParameter("PCore", "PFile"))
        return shown;
    // The file name the engine keeps for the current preset: the list and the other names of the editor show a
    // preset without its file's extension.
    char name[AM_View_Label::kTextSize];
    // rfind with position 0 is a prefix test. "Warm.abc" with the preset name "Warm" shows "Warm";
    // a text that does not begin with the name stays whole.
    if (vi->getPresetFileName(name, sizeof name, false) > 0 && shown.rfind(name, 0) == 0)
        shown = name;
    return shown;
}

void AM_View_Label::drawTextBlock(AM_Context* context, const AM_Rect& rect)
{
    const std::string shown = getShownText();
    if (longCapacity <= kShortCapacity)
    {
        context->drawText(shown.c_str(), rect, alignment, vAlignment);
        return;
    }
    // Text size 9 gives trunc(13.5) = 13 for the last argument.
    wrappedHeight = context->drawTextWrapped(shown.c_str(), rect, alignment, std::trunc(textSize * 1.5f));
    // A wrapped height from 0 to 8 above the label's height is accepted. timerTick aims at 4, the
    // middle of that band, so a finished resize does not start the timer again.
    if (wrappedHeight < bounds.height || wrappedHeight > bounds.height + 8.0f)
        setTimerActive(true);
}

void AM_View_Label::draw(AM_Context* context)
{
    if (!context)
        return;
    // The font size is set before both text passes because the wrapped height is taken from the
    // drawing itself.
    context->setFontSize(textSize);
    if (AM_Graphic* background = getGraphic(0))
        background->drawPlain(context, bounds, 1.0f);
    if (AM_Colour* background = getColour(kColourBackground))
    {
        context->setPaint(background);
        context->fillRect(bounds);
    }
    // The shadow goes first so that the text covers it. Both passes use the same width, so a long
    // text wraps alike in each.
    if (hasShadow)
    {
        context->setColourPacked(0x000000B0u);
        const float f = shadowOffset(textSize);
        drawTextBlock(context, AM_Rect{bounds.x + f, bounds.y + f + verticalOffset, bounds.width, bounds.height});
    }
    if (AM_Colour* colour = getColour(kColourText))
        context->setPaint(colour);
    else
        context->setColour(0.0f, 0.0f, 0.0f, 1.0f);
    drawTextBlock(context, AM_Rect{bounds.x, bounds.y + verticalOffset, bounds.width, bounds.height});
}

// Passes on size, alignments, offset and the short text; a control that is not a label is left
// alone. The long text and the switches for shadow and preset information are not copied here.
void AM_View_Label::copySettingsTo(AM_ViewControl* other)
{
    AM_View_Label* label = dynamic_cast<AM_View_Label*>(other);
    if (!label)
        return;
    label->textSize = textSize;
    label->alignment = alignment;
    label->vAlignment = vAlignment;
    label->verticalOffset = verticalOffset;
    label->setText(text);
}

AM_ViewControl* AM_View_Label::clone(bool withSiblings, AM_ViewControl* newParent, float dx, float dy)
{
    AM_ViewControl* copy = AM_ViewControl::clone(withSiblings, newParent, dx, dy);
    if (AM_View_Label* label = dynamic_cast<AM_View_Label*>(copy))
    {
        copySettingsTo(label);
        // The mark as a parent's label is passed on only when the copy is given a new parent.
        if (parentLabel && newParent)
            label->parentLabel = true;
    }
    return copy;
}

void AM_View_Label::writeControl(FILE* file)
{
    AM_ViewControl::writeControl(file);
    if (!file)
        return;
    const char* name = getName();
    // With a bound port the text belongs to the parameter, so it is not written as a caption.
    if (!(getPort(0) && getPort(0)->isBound()))
        AM_ScriptWriter::writeProperty(file, name, "labeltext", 0, text);
    // An alignment is written when it differs from the stored preference; without one, from the default
    // (centred both ways), which is what a reader assumes.
    auto differs = [&](const char* property, int value) {
        // The comparison is made on the stored string, not on the clamped number: a stored "7" was
        // read as 2, and "2" differs from "7", so the alignment is written.
        char decimal[16];
        AM_STD::sprintv(decimal, sizeof decimal, "%d", value);
        const char* stored = services()->findPreference("Label", property, 0);
        return stored ? std::strcmp(decimal, stored) != 0 : value != 1;
    };
    if (differs("labelTextAlignment", alignment))
        AM_ScriptWriter::writeProperty(file, name, "labelTextAlignment", 0, std::to_string(alignment).c_str());
    if (differs("labelTextVAlignment", vAlignment))
        AM_ScriptWriter::writeProperty(file, name, "labelTextVAlignment", 0, std::to_string(vAlignment).c_str());
    // The three switches are written only when on; they start as false, and setProperty accepts
    // only "yes" for them.
    if (parentLabel)
        AM_ScriptWriter::writeProperty(file, name, "parentLabel", 0, "yes");
    if (metaDisplay)
        AM_ScriptWriter::writeProperty(file, name, "metaDisplay", 0, "yes");
    if (hasShadow)
        AM_ScriptWriter::writeProperty(file, name, "hasShadow", 0, "yes");
}

void AM_View_Label::setProperty(const char* propertyName, int id, const char* valueText)
{
    AM_ViewControl::setProperty(propertyName, id, valueText);
    if (!propertyName || !valueText)
        return;
    if (std::strcmp(propertyName, "labeltext") == 0)
    {
        // A locked label keeps its present text whatever the script says.
        if (!textLocked)
            AM_Utf8::copyBounded(text, kTextSize, valueText);
    }
    else if (std::strcmp(propertyName, "labelTextAlignment") == 0)
        { int n = 0; if (AM_STD::AtoI(valueText, n) > 0) alignment = n; }
    else if (std::strcmp(propertyName, "labelTextVAlignment") == 0)
        { int n = 0; if (AM_STD::AtoI(valueText, n) > 0) vAlignment = n; }
    else if (std::strcmp(valueText, "yes") == 0)
    {
        if (std::strcmp(propertyName, "parentLabel") == 0)
            parentLabel = true;
        else if (std::strcmp(propertyName, "metaDisplay") == 0)
        {
            metaDisplay = true;
            // The block is filled at once so that the first draw has something to show.
            buildMetaText();
        }
        else if (std::strcmp(propertyName, "hasShadow") == 0)
            hasShadow = true;
    }
}

int AM_View_Label::describeProperties(AM_PropertyDesc* entries)
{
    if (!entries)
        return 0;
    // The entries point straight at the members, so these must outlive any use of the table. The
    // caller provides room for at least two entries.
    entries[0] = {AM_PropertyKind_Float, "labelTextSize", nullptr, &textSize, 7.0f, 100.0f, 9.0f, 1.0f};
    entries[1] = {AM_PropertyKind_Float, "labelTextVOffset", nullptr, &verticalOffset, -20.0f, 20.0f, -2.0f, 1.0f};
    return 2;
}

void AM_View_Label::setText(const char* newText)
{
    // copySettingsTo may hand a label its own text; copying the buffer onto itself is skipped, but
    // the redraw still happens.
    if (newText != text)
        AM_Utf8::copyBounded(text, kTextSize - 1, newText);
    invalidate();
}

void AM_View_Label::setTextSize(float size)
{
    textSize = size;
    invalidate();
}

void AM_View_Label::setAlignment(int n)
{
    alignment = n;
    invalidate();
}

void AM_View_Label::setVAlignment(int n)
{
    vAlignment = n;
    invalidate();
}

void AM_View_Label::setVerticalOffset(float offset)
{
    verticalOffset = offset;
    invalidate();
}

void AM_View_Label::buildMetaText()
{
    ensureLongText(kMetaCapacity);
    // Raising the capacity above 32 is what makes getShownText and drawTextBlock switch to the
    // long text.
    longCapacity = std::max(longCapacity, static_cast<int32_t>(kMetaCapacity));
    // Cleared before the lookup, so without an interface or the author parameter the block is
    // empty rather than stale.
    longText[0] = 0;
    AM_View_Interface* vi = getViewInterface();
    AM_ParameterInfo* author = vi ? vi->findParameter("PCore", "MetaA") : nullptr;
    if (!author)
        return;
    // Author, description and usage are the parameter and the two after it.
    static constexpr int kLimits[3] = {127, 511, 511};
    // Each part has room for the largest limit, 511 characters, plus its terminator.
    char parts[3][512];
    for (int i = 0; i < 3; ++i)
    {
        parts[i][0] = 0;
        const char* value = reinterpret_cast<const char*>(vi->getParameterValue(author->index + i, this));
        if (!value)
            continue;
        copyBlock(parts[i], value, kLimits[i], kLimits[i]);
        if (parts[i][0])
            AM_STD::unescape(parts[i]);
    }
    std::string block;
    // The indexes put description and usage before the author. Empty parts are skipped along with
    // their separator, so no blank gap is left.
    for (const int i : {1, 2, 0})
    {
        if (!parts[i][0])
            continue;
        if (!block.empty())
            block += "\n\n";
        block += parts[i];
    }
    if (block.empty())
        block = "- no information available -";
    // The copy is bounded by the meta capacity, which is the least that ensureLongText allocated
    // above.
    AM_Utf8::copyBounded(longText.get(), kMetaCapacity, block.c_str());
    invalidate();
}
