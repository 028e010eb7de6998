/*
 * Gives the editor's graphics their naming, lookup, script records and use counts, and draws
 * strips of frames by value. Graphics form a tree of sibling chains, so searches and relays start
 * at the graphic they are called on and move forward only. Script text passes through one property
 * table in both directions: describeProperties exposes pointers into the object, writeScript
 * prints the values that differ from their defaults, and setProperty stores through the same
 * pointers. A strip's frames are its children in name order, and drawing depends on the frame
 * count that addFrame keeps. Bitmaps and strips are written to a script only once they have been
 * acquired.
 */
#include "gui/render/AM_Graphic.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_STD_Text.h"
#include "foundation/AM_Utf8.h"
#include "gui/AM_PropertyDesc.h"
#include "gui/AM_ScriptReader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
// Shared by all graphics of the process and only ever incremented, so a number is not handed out
// again when its graphic is destroyed.
std::atomic<int> graphicNameCounter{0};

// Accepts NULL, since dynamic_cast of a null pointer gives null; callers can therefore pass
// getFirstChild() or the end of a chain unchecked.
AM_Graphic* asGraphic(AM_Tree* node)
{
    return dynamic_cast<AM_Graphic*>(node);
}

void writeText(FILE* file, const std::string& text)
{
    if (!text.empty())
        std::fwrite(text.data(), 1, text.size(), file);
}

// The list has no stored length: it must end with an empty keyword, or the count runs past its
// end.
int keywordCount(const char (*keywords)[AM_PropertyDesc::kKeywordSize])
{
    int count = 0;
    while (keywords[count][0] != 0)
        ++count;
    return count;
}

// A float read as a whole number, pinned to the int range (the default of an integer entry).
int truncatedDefault(float value)
{
    // The negated comparison is also true for NaN, which becomes 0. Casting a float outside the
    // int range is undefined, so both ends are pinned before the cast.
    if (!(value > -2147483648.0f))
        return value != value ? 0 : INT32_MIN;
    // INT32_MAX has no exact float, so the test uses the next power of two, 2147483648. Below it
    // the cast is defined and drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    if (value >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int>(value);
}

// One table entry as a GR_PROPERTY line, or "" when it holds its default (text entries are always written).
std::string propertyLine(const char* name, const AM_PropertyDesc& entry)
{
    // The name is quoted here, so callers pass the raw name; an already quoted one would be quoted
    // twice.
    const std::string quotedName = AM_ScriptReader::quoted(name);
    const char* graphicName = quotedName.c_str();
    std::string line;
    switch (entry.kind)
    {
    case AM_PropertyKind_Float:
    {
        const float v = *static_cast<const float*>(entry.setting);
        // The comparison is exact, so a value that differs from the default only beyond the
        // printed digits is still written. Entries with a step below 0.01 get five decimals, so
        // that a fine setting such as 0.00125 is not rounded to 0.00.
        if (v != entry.defaultValue)
            AM_STD::sprintv(line,
                            entry.step < 0.01f ? "\nGR_PROPERTY graphic='%s' name='%s' id='0' value='%.5f'"
                                               : "\nGR_PROPERTY graphic='%s' name='%s' id='0' value='%.2f'",
                            graphicName, entry.name, static_cast<double>(v));
        break;
    }
    case AM_PropertyKind_Integer:
    {
        const int v = *static_cast<const int32_t*>(entry.setting);
        // Compared with the truncated default because the table holds defaults as floats: a
        // default of 2.0 matches a setting of 2.
        if (v == truncatedDefault(entry.defaultValue))
            break;
        // An index outside the keyword list is written as a number rather than read past the list.
        if (entry.keywords && v >= 0 && v < keywordCount(entry.keywords))
        {
            // One byte longer than a table keyword and zero-filled, so the text is terminated even
            // when the keyword uses its whole slot.
            char keyword[AM_PropertyDesc::kKeywordSize + 1] = {};
            std::memcpy(keyword, entry.keywords[v], AM_PropertyDesc::kKeywordSize);
            AM_STD::sprintv(line, "\nGR_PROPERTY graphic='%s' name='%s' id='0' value='%s'", graphicName, entry.name,
                            keyword);
        }
        else
        {
            AM_STD::sprintv(line, "\nGR_PROPERTY graphic='%s' name='%s' id='0' value='%d'", graphicName, entry.name,
                            v);
        }
        break;
    }
    case AM_PropertyKind_Text:
    {
        const char* text = static_cast<const char*>(entry.setting);
        // Reading stops at the entry's capacity, so a text that fills its storage without a
        // terminator is not read beyond it.
        const std::string bounded(text, strnlen(text, static_cast<size_t>(entry.textCapacity())));
        AM_STD::sprintv(line, "\nGR_PROPERTY graphic='%s' name='%s' id='0' value='%s'", graphicName, entry.name,
                        AM_ScriptReader::quoted(bounded.c_str()).c_str());
        break;
    }
    case AM_PropertyKind_Bool:
    {
        const bool v = *static_cast<const bool*>(entry.setting);
        // A bool default counts as true only when it is exactly 1.0.
        if (v != (entry.defaultValue == 1.0f))
            AM_STD::sprintv(line, "\nGR_PROPERTY graphic='%s' name='%s' id='0' value='%s'", graphicName, entry.name,
                            v ? "YES" : "NO");
        break;
    }
    }
    return line;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// AM_Graphic

AM_Graphic::AM_Graphic(AM_ViewMan* owner, int theme)
    : AM_GuiObject(owner), themeIndex(theme)
{
    flags |= AM_ObjectFlag_Graphic;
    char generated[kNameCapacity];
    AM_STD::sprintf(generated, sizeof generated, "Shape %d", takeNameNumber());
    // The call is qualified because a subclass's setName cannot run from this constructor anyway;
    // a strip's name marks are therefore not looked for in the generated name.
    AM_GuiObject::setName(generated);
}

int AM_Graphic::takeNameNumber()
{
    // Reading and incrementing are one atomic step, so two graphics cannot get the same number.
    // The first graphic is "Shape 0".
    return graphicNameCounter.fetch_add(1);
}

int AM_Graphic::getNameCounter()
{
    return graphicNameCounter.load();
}

void AM_Graphic::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    // For this message data must be an open FILE*. writeScript is virtual, so subclasses add their
    // own lines without handling the message themselves.
    if (message == AM_Message_WriteControls && isMutable())
        writeScript(static_cast<FILE*>(data));
    AM_GuiObject::receiveMessage(sender, message, value, data);
}

bool AM_Graphic::acquire()
{
    bool result = true;
    // Children are acquired only on the change from 0 to 1; later calls just raise this graphic's
    // own count, so a child's count does not follow the number of users of its parent.
    if (++useCount == 1)
    {
        for (AM_Tree* child = firstChild; child; child = child->getNextSibling())
        {
            if (AM_Graphic* graphic = asGraphic(child))
                result = graphic->acquire();
        }
    }
    return result;
}

AM_Graphic* AM_Graphic::findGraphic(const char* graphicName, int theme)
{
    if (!graphicName)
        return nullptr;
    // Siblings in a loop, children by recursion: the view manager's list of graphics may be long.
    for (AM_Tree* node = this; node; node = node->getNextSibling())
    {
        AM_Graphic* graphic = asGraphic(node);
        if (!graphic)
            continue;
        // Both name and theme must match, so the same name can exist once per theme. The graphic
        // itself is tested before its children, and its whole subtree before the next sibling.
        if (graphic->themeIndex == theme && std::strncmp(graphic->name, graphicName, kNameCapacity) == 0)
            return graphic;
        // The recursive call walks the child's siblings itself, so handing it the first child
        // covers the whole level. Recursion depth follows the depth of the tree, not the length of
        // a chain.
        if (AM_Graphic* child = asGraphic(node->getFirstChild()))
        {
            if (AM_Graphic* found = child->findGraphic(graphicName, theme))
                return found;
        }
    }
    return nullptr;
}

void AM_Graphic::relayToTree(int message, int value, void* data)
{
    for (AM_Tree* node = this; node; node = node->getNextSibling())
    {
        AM_Graphic* graphic = asGraphic(node);
        if (!graphic)
            continue;
        // A parent is told before its children, and its subtree before the next sibling. Nothing
        // stops the walk early.
        graphic->onRelay(message, value, data);
        if (AM_Graphic* child = asGraphic(node->getFirstChild()))
            child->relayToTree(message, value, data);
    }
}

void AM_Graphic::onRelay(int, int, void*)
{
}

void AM_Graphic::setLedValue(float ledValue)
{
    // Unlike relayToTree this stays on one level: the frames inside a strip are not given the LED
    // value, the strip uses it when it draws them.
    for (AM_Tree* node = this; node; node = node->getNextSibling())
    {
        if (AM_Graphic* graphic = asGraphic(node))
            graphic->onLedValue(ledValue);
    }
}

void AM_Graphic::onLedValue(float)
{
}

void AM_Graphic::drawPlain(AM_Context* context, const AM_Rect& rect, float value)
{
    draw(context, rect, value, 0.0f, 1.0f, nullptr, nullptr);
}

void AM_Graphic::writeScript(FILE* file)
{
    if (!file)
        return;
    // Every record starts with a line feed instead of ending with one, so further lines can be
    // appended directly, as AM_PngGraphic does with its file name.
    std::string text, line;
    const std::string quotedName = AM_ScriptReader::quoted(name);
    AM_STD::sprintv(line, "\n\nGRAPHIC name='%s' path='%d' type='%s'", quotedName.c_str(), pathIndex, getTypeName());
    text += line;
    AM_STD::sprintv(line, "\nGR_PROPERTY graphic='%s' name='width' id='0' value='%.2f'", quotedName.c_str(),
                    static_cast<double>(getWidth()));
    text += line;
    AM_STD::sprintv(line, "\nGR_PROPERTY graphic='%s' name='height' id='0' value='%.2f'", quotedName.c_str(),
                    static_cast<double>(getHeight()));
    text += line;
    AM_STD::sprintv(line, "\nGR_PROPERTY graphic='%s' name='scalable' id='0' value='%s'", quotedName.c_str(),
                    scalable ? "yes" : "no");
    text += line;

    // Zero-filled, so an entry that describeProperties leaves without a setting pointer is
    // recognised and skipped. The count is capped at the size of the array.
    AM_PropertyDesc entries[AM_PropertyDesc::kMaxProperties] = {};
    const int count = std::min(describeProperties(entries), AM_PropertyDesc::kMaxProperties);
    for (int i = 0; i < count; ++i)
    {
        if (!entries[i].setting)
            continue;
        AM_STD::debugPrint("%d %s Property %s", i, name, entries[i].name);
        text += propertyLine(name, entries[i]);
    }
    writeText(file, text);
}

void AM_Graphic::setProperty(const char* propertyName, int, const char* valueText)
{
    if (!propertyName || !valueText)
        return;
    if (std::strcmp(propertyName, "width") == 0 || std::strcmp(propertyName, "height") == 0)
    {
        // Starts at 0 so that text which does not read as a number fails the test below and leaves
        // the size unchanged.
        float size = 0.0f;
        SScanf(valueText, "%f", &size);
        if (size > 0.0f)
        {
            // The first letter is enough, because only "width" and "height" reach this point.
            if (propertyName[0] == 'w')
                setWidth(size);
            else
                setHeight(size);
        }
    }
    else if (std::strcmp(propertyName, "scalable") == 0)
    {
        // Only lower-case "yes" turns scaling on; any other text turns it off. Bool entries of the
        // table use upper-case "YES" instead, matching what propertyLine writes.
        setScalable(std::strcmp(valueText, "yes") == 0);
    }

    // The table is searched even after a built-in name matched, so a subclass entry with that name
    // receives the value too. The first matching entry ends the search.
    AM_PropertyDesc entries[AM_PropertyDesc::kMaxProperties] = {};
    const int count = std::min(describeProperties(entries), AM_PropertyDesc::kMaxProperties);
    for (int i = 0; i < count; ++i)
    {
        AM_PropertyDesc& entry = entries[i];
        if (!entry.setting || std::strncmp(entry.name, propertyName, AM_PropertyDesc::kNameSize) != 0)
            continue;
        switch (entry.kind)
        {
        case AM_PropertyKind_Float:
            SScanf(valueText, "%f", static_cast<float*>(entry.setting));
            break;
        case AM_PropertyKind_Integer:
            if (entry.keywords)
            {
                int index = findKeyword(entry.keywords, valueText);
                // A keyword index outside the entry's range is replaced by the default, so a
                // script with an unsuitable keyword resets the setting instead of keeping the
                // previous value.
                if (static_cast<float>(index) < entry.minimum || static_cast<float>(index) > entry.maximum)
                    index = truncatedDefault(entry.defaultValue);
                *static_cast<int32_t*>(entry.setting) = index;
            }
            else
            {
                SScanf(valueText, "%d", static_cast<int*>(entry.setting));
            }
            break;
        case AM_PropertyKind_Text:
            // The capacity is raised to at least 0 before the cast, since a negative number would
            // turn into a huge size.
            AM_Utf8::copyBounded(static_cast<char*>(entry.setting), static_cast<size_t>(std::max(entry.textCapacity(), 0)),
                                 valueText);
            break;
        case AM_PropertyKind_Bool:
            *static_cast<bool*>(entry.setting) = std::strcmp(valueText, "YES") == 0;
            break;
        }
        return;
    }
}

int AM_Graphic::describeProperties(AM_PropertyDesc*)
{
    return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// AM_PngGraphic

AM_PngGraphic::AM_PngGraphic(AM_ViewMan* owner, const char* file, int theme)
    : AM_Graphic(owner, theme)
{
    kind = AM_GraphicKind_Bitmap;
    AM_Utf8::copyBounded(fileName, kFileNameCapacity, file);

    const size_t length = file ? std::strlen(file) : 0;
    if (length >= 31)
    {
        char generated[kNameCapacity];
        // The base constructor has already taken a number, so the counter is one ahead: if this is
        // the first graphic, its short-lived name was "Shape 0" and it becomes "png 1".
        AM_STD::sprintf(generated, sizeof generated, "png %d", getNameCounter());
        setName(generated);
    }
    else if (length > 8)
    {
        // Without the extension: the name is cut 4 characters early.
        char stem[kNameCapacity] = {};
        // At most 26 characters are copied (30 - 4) and the zero-filled buffer terminates them.
        // "knob_big.png" has 12 characters and becomes "knob_big", while "knob.png" has just 8 and
        // keeps its extension.
        std::memcpy(stem, file, length - 4);
        setName(stem);
    }
    else if (length > 0)
    {
        setName(file);
    }
}

void AM_PngGraphic::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    // Returning here also skips the base class handling of the message, not just the writing.
    if (message == AM_Message_WriteControls && useCount == 0)
        return;
    AM_Graphic::receiveMessage(sender, message, value, data);
}

void AM_PngGraphic::writeScript(FILE* file)
{
    if (!file)
        return;
    AM_Graphic::writeScript(file);
    if (fileName[0])
    {
        std::string line;
        AM_STD::sprintv(line, "\nGR_PROPERTY graphic='%s' name='filename' id='0' value='%s'",
                        AM_ScriptReader::quoted(name).c_str(), AM_ScriptReader::quoted(fileName).c_str());
        writeText(file, line);
    }
}

AM_PngGraphic* AM_PngGraphic::findByFileName(const char* file)
{
    if (!file)
        return nullptr;
    // Other kinds of graphic in the chain are passed over, so the search can start at any PNG
    // graphic but does not see those before it.
    for (AM_Tree* node = this; node; node = node->getNextSibling())
    {
        auto* png = dynamic_cast<AM_PngGraphic*>(node);
        if (png && std::strncmp(png->fileName, file, kFileNameCapacity) == 0)
            return png;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// AM_MultiFrameGraphic

AM_MultiFrameGraphic::AM_MultiFrameGraphic(AM_ViewMan* owner, int theme)
    : AM_Graphic(owner, theme)
{
}

void AM_MultiFrameGraphic::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    if (message == AM_Message_WriteControls && useCount == 0)
        return;
    AM_Graphic::receiveMessage(sender, message, value, data);
}

void AM_MultiFrameGraphic::setName(const char* text)
{
    AM_Graphic::setName(text);
    // The marks are searched in the stored name, so the base must store it first. "knob_rot270"
    // gives a rotation of 270 degrees. A later name without the marks clears neither the rotation
    // nor the LED flag.
    const int rot = AM_STD::find("_rot", name);
    if (rot >= 0)
    {
        int degrees = 0;
        SScanf(name + rot, "_rot%d", &degrees);
        if (degrees != 0)
            rotation = static_cast<float>(degrees);
    }
    if (AM_STD::find("_LED", name) >= 0)
        led = true;
}

bool AM_MultiFrameGraphic::acquire()
{
    const bool result = AM_Graphic::acquire();
    // Read after the base call, because a bitmap frame loads its pixels when acquired. This
    // happens on each acquisition, and a strip without frames keeps its size.
    if (AM_Graphic* first = getFrame(0))
    {
        width = first->getWidth();
        height = first->getHeight();
    }
    return result;
}

AM_Graphic* AM_MultiFrameGraphic::getFrame(int index) const
{
    if (index < 0)
        return nullptr;
    // Walks the chain from the start for each call. An index past the last frame ends on a null
    // node and gives NULL, which the drawing code relies on.
    AM_Tree* node = firstChild;
    for (int i = 0; node && i < index; ++i)
        node = node->getNextSibling();
    return asGraphic(node);
}

void AM_MultiFrameGraphic::draw(AM_Context* context, const AM_Rect& rect, float value, float angle, float drawAlpha,
                                AM_Colour* colour0, AM_Colour* colour1)
{
    (void)angle;
    (void)drawAlpha;
    // At least 1, so n - 1 is never negative. With no frames the index is 0, getFrame gives NULL
    // and nothing is drawn.
    const int n = frameCount > 1 ? frameCount : 1;
    // Frame positions outside the strip (or NaN) draw nothing rather than index with an undefined number.
    auto frameIndex = [n](float x) { return (x >= 0.0f && x < static_cast<float>(n)) ? static_cast<int>(x) : -1; };

    if (led)
    {
        // With 5 frames and an LED value of 0.6, x is 2.4: frame 2 is drawn at the full opacity
        // given by value, then frame 3 over it at 0.4 of that.
        const float x = static_cast<float>(n - 1) * ledValue;
        // floor rather than a plain cast: -0.3 becomes -1 and is rejected, where a cast would give
        // frame 0.
        const int i = frameIndex(std::floor(x));
        const float f = x - std::floor(x);
        if (AM_Graphic* frame = getFrame(i))
            frame->draw(context, rect, 1.0f, 0.0f, value, colour0, colour1);
        // Without this test a rejected index of -1 would become 0 and draw the first frame. At the
        // top end i + 1 lies past the last frame and is simply not found.
        if (i >= 0)
        {
            if (AM_Graphic* next = getFrame(i + 1))
                next->draw(context, rect, 1.0f, 0.0f, f * value, colour0, colour1);
        }
        return;
    }
    // At exactly 0 and 1 the end frames need no turning or blending, so they take the
    // nearest-frame path below.
    if (n > 1 && rotation != 0.0f && value != 0.0f && value != 1.0f)
    {
        const float x = static_cast<float>(n - 1) * value;
        const int i = frameIndex(std::floor(x));
        const float f = x - std::floor(x);
        // Degrees between neighbouring frames. With 4 frames, rotation 270 and value 0.5, step is
        // 90 and x is 1.5: frame 1 is turned by -45 at full opacity, then frame 2 by +45 at
        // opacity 0.5, so both show the same position.
        const float step = rotation / static_cast<float>(n - 1);
        if (AM_Graphic* frame = getFrame(i))
            frame->draw(context, rect, value, -step * f, 1.0f, colour0, colour1);
        if (i >= 0)
        {
            if (AM_Graphic* next = getFrame(i + 1))
                next->draw(context, rect, value, step * (1.0f - f), f, colour0, colour1);
        }
        return;
    }
    // Adding 0.5 before the cast rounds to the nearest frame: with 5 frames, 0.6 gives 2.9 and so
    // frame 2, and 1.0 gives 4.5 and so the last frame, 4.
    if (AM_Graphic* frame = getFrame(frameIndex(static_cast<float>(n - 1) * value + 0.5f)))
        frame->drawPlain(context, rect, value);
}

// Does not change frameCount, which draw uses to spread the value; addFrame is the call that keeps
// the two in step.
void AM_MultiFrameGraphic::insertFrameSorted(AM_Graphic* frame)
{
    if (!frame)
        return;
    AM_Tree* at = firstChild;
    if (!at)
    {
        appendChild(frame);
        return;
    }
    // Stops at the first frame whose name is not smaller, or at the last one, so the test below
    // must still choose the side. Names compare byte by byte: "f10" sorts before "f2", so numbered
    // frames need leading zeros. A frame with an equal name goes after the one found.
    while (at->getNextSibling() && std::strcmp(at->getName(), frame->getName()) < 0)
        at = at->getNextSibling();
    if (std::strcmp(frame->getName(), at->getName()) < 0)
        frame->insertBefore(at);
    else
        frame->insertAfter(at);
    if (host && frame->getHost() != host)
        frame->setHost(host);
}

void AM_MultiFrameGraphic::addFrame(AM_Graphic* frame)
{
    if (!frame)
        return;
    if (!firstChild)
        appendChild(frame);
    else
        insertFrameSorted(frame);
    ++frameCount;
}

void AM_MultiFrameGraphic::onLedValue(float value)
{
    // Each call on an LED strip is announced, even when the value is the same as before. Other
    // strips just store it.
    if (led)
        sendMessage(AM_ObjectFlag_Control, AM_Message_GraphicModified, 0, this);
    ledValue = value;
}
