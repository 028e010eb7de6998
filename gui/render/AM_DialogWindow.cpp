/*
 * Runs a dialog of labels, text fields and buttons that it paints itself into an AM_AGG_Context
 * and copies to a platform window. Items are added first, in dialog units converted to pixels;
 * show then creates the window and the context, and handle takes the events from there on. Clicks
 * and keys change the shared focus, caret, anchor and pressedButton, and redraw paints the whole
 * dialog again from that state. Field text is UTF-8 with '\n' line ends, and caret and anchor are
 * byte offsets into it, with the selection between them. The dialog ends through press, which
 * passes on one button id, once.
 */
#include "gui/render/AM_DialogWindow.h"

#include "gui/render/AM_AGG_Context.h"

#include <algorithm>

namespace AM_UiText
{

// "a\r\nb" becomes "a\nb", while "\n\n" stays two line ends because the two characters are equal.
// The result is never longer than the input, so the reserve is enough.
std::string normaliseLineEnds(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '\r' || c == '\n')
        {
            out += '\n';
            // A pair of different line-end characters is one line end.
            if (i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n') && text[i + 1] != c)
                ++i;
        }
        else
            out += c;
    }
    return out;
}

// text[n] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the cut
// would split a character, so it moves back: "aé" is 3 bytes, and a limit of 2 gives "a".
std::string cutUtf8(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t n = maxBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80)
        --n;
    return text.substr(0, n);
}

// Steps back over continuation bytes to the start of a character: in "aé" position 3 gives 1. pos
// must not exceed the text's size; 0 stays 0.
size_t previousCharacter(const std::string& text, size_t pos)
{
    if (pos == 0)
        return 0;
    --pos;
    while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xc0) == 0x80)
        --pos;
    return pos;
}

// The counterpart of previousCharacter: in "aé" position 1 gives 3. The result never passes the
// end of the text.
size_t nextCharacter(const std::string& text, size_t pos)
{
    if (pos >= text.size())
        return text.size();
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xc0) == 0x80)
        ++pos;
    return pos;
}

// The lead byte tells the length and the following bytes carry 6 bits each: U+20AC becomes e2 82
// ac. Values from 0x110000 up append nothing.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
    else if (c < 0x110000)
    {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

} // namespace AM_UiText

namespace
{
// click and redraw both set this size, so that the widths a click is compared with are those of
// the drawn text. The line height and padding below are shared by click and drawItem for the same
// reason.
constexpr float kFontSize = 11.0f;
constexpr int kLineHeight = 15;
constexpr int kPadding = 3;
} // namespace

AM_DialogWindow::AM_DialogWindow(const char* dialogTitle, int widthUnits, int heightUnits)
    : title(dialogTitle ? dialogTitle : ""), width(unitsToPixelsX(widthUnits)), height(unitsToPixelsY(heightUnits))
{
}

AM_DialogWindow::~AM_DialogWindow()
{
    // A Destroyed event has already set window to 0, so a window that is gone is not destroyed a
    // second time. The connection is not owned and has to outlive an open dialog.
    if (connection && window)
        connection->destroyWindow(window);
}

// An item's kind is 0 for a label, 1 for a field and 2 for a button; the other methods branch on
// these numbers.
void AM_DialogWindow::addLabel(const char* text, int x, int y, int w, int h)
{
    Item item;
    item.kind = 0;
    item.text = text ? text : "";
    item.x = unitsToPixelsX(x);
    item.y = unitsToPixelsY(y);
    item.w = unitsToPixelsX(w);
    item.h = unitsToPixelsY(h);
    items.push_back(std::move(item));
}

void AM_DialogWindow::addField(int id, int x, int y, int w, int h, bool multiLine, int capacity)
{
    Item item;
    item.kind = 1;
    item.id = id;
    item.x = unitsToPixelsX(x);
    item.y = unitsToPixelsY(y);
    item.w = unitsToPixelsX(w);
    item.h = unitsToPixelsY(h);
    item.multiLine = multiLine;
    // The capacity counts bytes, not characters. It is later cast to size_t, where a negative
    // value would become a huge limit.
    item.capacity = std::max(capacity, 0);
    items.push_back(std::move(item));
    // focus is an index into items, negative for none, so the first field added gets it.
    if (focus < 0)
        focus = static_cast<int>(items.size()) - 1;
}

// The id goes to the answer function when the button is pressed. pressedButton uses 0 for no
// button, so an id of 0 would not react to the mouse.
void AM_DialogWindow::addButton(int id, const char* text, int x, int y, int w, int h, bool isDefault)
{
    Item item;
    item.kind = 2;
    item.id = id;
    item.text = text ? text : "";
    item.x = unitsToPixelsX(x);
    item.y = unitsToPixelsY(y);
    item.w = unitsToPixelsX(w);
    item.h = unitsToPixelsY(h);
    item.isDefault = isDefault;
    items.push_back(std::move(item));
}

// With duplicate ids the first field added wins. The pointer leads into items, so use it at once
// and don't hold it while items are being added.
AM_DialogWindow::Item* AM_DialogWindow::field(int id)
{
    for (Item& item : items)
        if (item.kind == 1 && item.id == id)
            return &item;
    return nullptr;
}

const AM_DialogWindow::Item* AM_DialogWindow::field(int id) const
{
    for (const Item& item : items)
        if (item.kind == 1 && item.id == id)
            return &item;
    return nullptr;
}

void AM_DialogWindow::setFieldText(int id, const std::string& text)
{
    if (Item* f = field(id))
    {
        // Line ends are normalised before the cut, so the capacity applies to the text as stored.
        // Replacing '\n' by a space afterwards keeps the byte count.
        f->text = AM_UiText::cutUtf8(AM_UiText::normaliseLineEnds(text), static_cast<size_t>(f->capacity));
        if (!f->multiLine)
            std::replace(f->text.begin(), f->text.end(), '\n', ' ');
        f->caret = f->anchor = f->text.size();
        // Does nothing until show has made the window, so fields can be filled beforehand.
        redraw();
    }
}

std::string AM_DialogWindow::getFieldText(int id) const
{
    const Item* f = field(id);
    return f ? f->text : std::string();
}

std::string AM_DialogWindow::getLabelText() const
{
    std::string text;
    for (const Item& item : items)
        if (item.kind == 0)
            text += item.text + "\n";
    return text;
}

int AM_DialogWindow::getFocusField() const
{
    return focus >= 0 && items[static_cast<size_t>(focus)].kind == 1 ? items[static_cast<size_t>(focus)].id : -1;
}

// Selects the field's whole text, so that typing replaces it. An unknown id leaves the focus where
// it was.
void AM_DialogWindow::focusField(int id)
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].kind == 1 && items[i].id == id)
        {
            focus = static_cast<int>(i);
            items[i].anchor = 0;
            items[i].caret = items[i].text.size();
        }
    redraw();
}

// Returns false without a connection or when the window can't be created; window is then 0, and
// redraw, handle and the destructor leave it alone.
bool AM_DialogWindow::show(platform::UiConnection* uiConnection, platform::UiWindow owner, Answer answerFunction)
{
    if (!uiConnection)
        return false;
    connection = uiConnection;
    answer = std::move(answerFunction);
    window = connection->createDialog(owner, title.c_str(), width, height);
    if (!window)
        return false;
    context = std::make_unique<AM_AGG_Context>(width, height);
    // The first field is focused with its whole text selected, as a dialog opens.
    if (focus >= 0)
    {
        // setFieldText leaves the caret and anchor together at the end, so a preset text has no
        // selection until here.
        items[static_cast<size_t>(focus)].anchor = 0;
        items[static_cast<size_t>(focus)].caret = items[static_cast<size_t>(focus)].text.size();
    }
    connection->setFocus(window);
    redraw();
    return true;
}

void AM_DialogWindow::press(int buttonId)
{
    // Only the first answer counts. If the owner's reaction to a button leads to a Close or
    // Destroyed event, the cancel that follows is ignored.
    if (answered)
        return;
    answered = true;
    // The owner may destroy the dialog inside the answer: nothing of this object is touched after it.
    if (answer)
    {
        // The call runs on a local copy, because destroying the dialog inside it would also
        // destroy the member being executed.
        Answer call = answer;
        call(buttonId);
    }
}

// Returns true for any event of this window, even of a type it does not act on, and false for the
// rest. After a call that may reach press, nothing of the object may be used, since the owner may
// have deleted it.
bool AM_DialogWindow::handle(const platform::UiEvent& event)
{
    if (!window || event.window != window)
        return false;
    using T = platform::UiEventType;
    switch (event.type)
    {
    case T::Paint:
        redraw();
        break;
    case T::ButtonDown:
        if (event.button == 1)
            click(event.x, event.y);
        break;
    case T::ButtonUp:
        if (event.button == 1 && pressedButton)
        {
            // A button counts only when the mouse is released over the button it went down on;
            // releasing elsewhere just draws it raised again. The successful path returns without
            // a redraw, as the dialog may no longer exist.
            const int id = pressedButton;
            pressedButton = 0;
            for (const Item& item : items)
                if (item.kind == 2 && item.id == id && event.x >= item.x && event.x < item.x + item.w &&
                    event.y >= item.y && event.y < item.y + item.h)
                {
                    press(id);
                    return true;
                }
            redraw();
        }
        break;
    case T::Key:
        key(event);
        break;
    case T::Close:
        press(cancelButton);
        break;
    case T::Destroyed:
        // Cleared before press, so that a destructor run by the answer doesn't destroy the window
        // again.
        window = 0;
        press(cancelButton);
        break;
    default:
        break;
    }
    return true;
}

// The first button or field under the point takes the click; labels are passed over. Right and
// lower borders are exclusive.
void AM_DialogWindow::click(int x, int y)
{
    for (size_t i = 0; i < items.size(); ++i)
    {
        Item& item = items[i];
        if (x < item.x || x >= item.x + item.w || y < item.y || y >= item.y + item.h)
            continue;
        if (item.kind == 2)
        {
            pressedButton = item.id;
            redraw();
            return;
        }
        if (item.kind == 1)
        {
            focus = static_cast<int>(i);
            // The caret goes to the character nearest the click on the clicked line.
            size_t lineStart = 0;
            // A click 40 pixels below the field's top gives (40 - 3) / 15 = 2, the third line.
            // Below the text, the loop stops at the last line there is.
            const int line = item.multiLine ? std::max(0, (y - item.y - kPadding) / kLineHeight) : 0;
            for (int l = 0; l < line; ++l)
            {
                const size_t end = item.text.find('\n', lineStart);
                if (end == std::string::npos)
                    break;
                lineStart = end + 1;
            }
            size_t lineEnd = item.text.find('\n', lineStart);
            if (lineEnd == std::string::npos)
                lineEnd = item.text.size();
            size_t pos = lineStart;
            context->setFontSize(kFontSize);
            while (pos < lineEnd)
            {
                const size_t next = AM_UiText::nextCharacter(item.text, pos);
                const std::string upTo = item.text.substr(lineStart, next - lineStart);
                // Stops at the first character whose right edge lies beyond the click, so the
                // caret stands in front of that character. The width is measured from the line
                // start, as drawItem does, and not summed per character.
                if (item.x + kPadding + context->getTextWidth(upTo.c_str()) > static_cast<float>(x))
                    break;
                pos = next;
            }
            item.caret = item.anchor = pos;
            redraw();
            return;
        }
    }
}

// Replaces the selection, or inserts at the caret when there is none; an empty text just deletes
// the selection. What exceeds the capacity is cut off at a character boundary.
void AM_DialogWindow::insertText(Item& f, const std::string& text)
{
    const size_t from = std::min(f.caret, f.anchor);
    const size_t to = std::max(f.caret, f.anchor);
    std::string updated = f.text.substr(0, from);
    // With capacity 10, 8 bytes of text and 3 of them selected, 5 remain and the room is 5. The
    // comparison comes first because the unsigned subtraction would wrap if the rest already fills
    // the field.
    const size_t room = static_cast<size_t>(f.capacity) > f.text.size() - (to - from)
                            ? static_cast<size_t>(f.capacity) - (f.text.size() - (to - from))
                            : 0;
    const std::string piece = AM_UiText::cutUtf8(text, room);
    updated += piece;
    updated += f.text.substr(to);
    f.text = std::move(updated);
    f.caret = f.anchor = from + piece.size();
}

// The first switch handles keys that concern the dialog, the second those that edit the focused
// field. Paths that call press return at once, as the dialog may be gone and must not reach the
// final redraw.
void AM_DialogWindow::key(const platform::UiEvent& event)
{
    using K = platform::UiKey;
    Item* f = focus >= 0 && items[static_cast<size_t>(focus)].kind == 1 ? &items[static_cast<size_t>(focus)] : nullptr;
    const bool shift = (event.modifiers & platform::UiMod_Shift) != 0;
    // A Control or Alt chord is a command, not text (AltGr, which types a layout's third-level characters, is
    // neither); Control+A selects the whole field.
    const bool chord = (event.modifiers & (platform::UiMod_Control | platform::UiMod_Alt)) != 0;
    bool selectAll = false;
    switch (event.key)
    {
    case K::Escape:
        press(cancelButton);
        return;
    case K::Return:
        if (f && f->multiLine)
        {
            insertText(*f, "\n");
            break;
        }
        // Outside a multi-line field, Return presses the first default button; without one it does
        // nothing.
        for (const Item& item : items)
            if (item.kind == 2 && item.isDefault)
            {
                press(item.id);
                return;
            }
        return;
    case K::Tab: {
        // The next field, round the dialog.
        const int n = static_cast<int>(items.size());
        for (int step = 1; step <= n; ++step)
        {
            // Adding n * 2 keeps the sum from going negative for Shift+Tab: with 5 items, going
            // back from 0 gives (0 - 1 + 10) % 5 = 4. The last step comes back to the start, so a
            // lone field keeps the focus.
            const int i = ((focus < 0 ? -1 : focus) + (shift ? -step : step) + n * 2) % n;
            if (items[static_cast<size_t>(i)].kind == 1)
            {
                focus = i;
                items[static_cast<size_t>(i)].anchor = 0;
                items[static_cast<size_t>(i)].caret = items[static_cast<size_t>(i)].text.size();
                break;
            }
        }
        break;
    }
    default:
        break;
    }
    // Tab must not get here: f still points to the field focused before, and with a lone field the
    // code below would collapse the selection Tab has just made.
    if (f && event.key != K::Tab && event.key != K::Return)
    {
        std::string& t = f->text;
        const bool selection = f->caret != f->anchor;
        switch (event.key)
        {
        case K::Backspace:
            if (selection)
                insertText(*f, "");
            else if (f->caret > 0)
            {
                const size_t p = AM_UiText::previousCharacter(t, f->caret);
                t.erase(p, f->caret - p);
                f->caret = f->anchor = p;
            }
            break;
        case K::Delete:
            if (selection)
                insertText(*f, "");
            else if (f->caret < t.size())
                t.erase(f->caret, AM_UiText::nextCharacter(t, f->caret) - f->caret);
            break;
        case K::Left:
            f->caret = AM_UiText::previousCharacter(t, f->caret);
            break;
        case K::Right:
            f->caret = AM_UiText::nextCharacter(t, f->caret);
            break;
        case K::Home:
            if (f->multiLine)
            {
                // The search starts one byte before the caret, because a '\n' at the caret itself
                // ends the caret's own line. For "ab\ncd" with the caret at 5 it finds 2 and the
                // caret goes to 3.
                const size_t p = f->caret == 0 ? std::string::npos : t.rfind('\n', f->caret - 1);
                f->caret = p == std::string::npos ? 0 : p + 1;
            }
            else
                f->caret = 0;
            break;
        case K::End:
            if (f->multiLine)
            {
                const size_t p = t.find('\n', f->caret);
                f->caret = p == std::string::npos ? t.size() : p;
            }
            else
                f->caret = t.size();
            break;
        case K::Up:
        case K::Down:
            if (f->multiLine)
            {
                // When rfind finds nothing, npos + 1 wraps to 0, the start of the first line. The
                // column is a count of bytes.
                const size_t lineStart = f->caret == 0 ? 0 : (t.rfind('\n', f->caret - 1) + 1);
                const size_t column = f->caret - (lineStart == std::string::npos ? 0 : lineStart);
                size_t target = f->caret;
                if (event.key == K::Up && lineStart > 0)
                {
                    // lineStart - 1 is the '\n' that ends the line above, so the search starts
                    // before it. In "abcd\nef\nghij" the caret at 11 has column 3; the line above
                    // starts at 5, and min(5 + 3, 7) puts it at the end of "ef".
                    const size_t prevStart = lineStart == 1 ? 0 : (t.rfind('\n', lineStart - 2) + 1);
                    target = std::min(prevStart + column, lineStart - 1);
                }
                else if (event.key == K::Down)
                {
                    const size_t lineEnd = t.find('\n', f->caret);
                    if (lineEnd != std::string::npos)
                    {
                        const size_t nextEnd = t.find('\n', lineEnd + 1);
                        target = std::min(lineEnd + 1 + column, nextEnd == std::string::npos ? t.size() : nextEnd);
                    }
                }
                // The same byte column can fall inside a multi-byte character of the other line,
                // so it moves back to that character's start.
                while (target > 0 && target < t.size() && (static_cast<unsigned char>(t[target]) & 0xc0) == 0x80)
                    --target;
                f->caret = target;
            }
            break;
        case K::NoKey:
            if (chord)
            {
                if ((event.modifiers & platform::UiMod_Control) && !(event.modifiers & platform::UiMod_Alt) &&
                    (event.character == 'a' || event.character == 'A'))
                {
                    f->anchor = 0;
                    f->caret = t.size();
                    selectAll = true;
                }
            }
            else if (event.character >= 0x20 && event.character != 0x7f)
            {
                std::string text;
                AM_UiText::appendUtf8(text, event.character);
                insertText(*f, text);
            }
            break;
        default:
            break;
        }
        const bool moves = event.key == K::Left || event.key == K::Right || event.key == K::Home ||
                           event.key == K::End || event.key == K::Up || event.key == K::Down;
        // A movement with Shift leaves the anchor in place and so extends the selection, and
        // Control+A has just set its own. Any other key that gets here ends the selection.
        if (!(moves && shift) && !selectAll)
            f->anchor = f->caret;
    }
    redraw();
}

void AM_DialogWindow::drawItem(const Item& item)
{
    AM_AGG_Context& c = *context;
    const AM_Rect r{static_cast<float>(item.x), static_cast<float>(item.y), static_cast<float>(item.w),
                    static_cast<float>(item.h)};
    if (item.kind == 0)
    {
        // A label wider than its item goes on over as many lines as the item's height holds, broken after spaces;
        // only what the last line cannot hold is shortened.
        c.setColour(0.0f, 0.0f, 0.0f, 1.0f);
        const int lineCount = std::max(1, item.h / kLineHeight);
        std::string rest = item.text;
        for (int line = 0; line < lineCount && !rest.empty(); ++line)
        {
            std::string shown = rest;
            if (line + 1 < lineCount)
            {
                size_t end = rest.size();
                // Each round cuts at the last space before end until the piece fits. A space at
                // index 0 also stops it, since cutting there would give an empty line.
                while (c.getTextWidth(rest.substr(0, end).c_str()) > r.width)
                {
                    const size_t space = end > 0 ? rest.rfind(' ', end - 1) : std::string::npos;
                    if (space == std::string::npos || space == 0)
                        break; // one word wider than the label: it is shortened where it stands
                    end = space;
                }
                shown = rest.substr(0, end);
                rest = end < rest.size() ? rest.substr(end + 1) : std::string();
            }
            else
                rest.clear();
            c.drawText(shown.c_str(),
                       {r.x, r.y + static_cast<float>(line * kLineHeight), r.width, static_cast<float>(kLineHeight)},
                       0, 1);
        }
        return;
    }
    if (item.kind == 2)
    {
        const bool down = pressedButton == item.id;
        c.setColour(down ? 0.75f : 0.88f, down ? 0.75f : 0.88f, down ? 0.75f : 0.88f, 1.0f);
        c.fillRect(r);
        c.setColour(item.isDefault ? 0.1f : 0.45f, item.isDefault ? 0.3f : 0.45f, item.isDefault ? 0.7f : 0.45f, 1.0f);
        c.frameRect({r.x, r.y, r.width - 1.0f, r.height - 1.0f});
        c.setColour(0.0f, 0.0f, 0.0f, 1.0f);
        c.drawText(item.text.c_str(), r, 1, 1);
        return;
    }
    // Compared by address, so the item passed in has to be the element of items itself and not a
    // copy.
    const bool focused = focus >= 0 && &items[static_cast<size_t>(focus)] == &item;
    c.setColour(1.0f, 1.0f, 1.0f, 1.0f);
    c.fillRect(r);
    c.setColour(focused ? 0.1f : 0.5f, focused ? 0.3f : 0.5f, focused ? 0.7f : 0.5f, 1.0f);
    c.frameRect({r.x, r.y, r.width - 1.0f, r.height - 1.0f});
    c.pushClip();
    c.clipTo({r.x + 1.0f, r.y + 1.0f, r.width - 2.0f, r.height - 2.0f});
    const size_t selFrom = std::min(item.caret, item.anchor);
    const size_t selTo = std::max(item.caret, item.anchor);
    size_t lineStart = 0;
    // A multi-line field starts at the padding that click also subtracts. A single line is
    // centred: a height of 21 leaves 3 pixels above it.
    float y = r.y + (item.multiLine ? static_cast<float>(kPadding) : (r.height - kLineHeight) / 2.0f);
    for (;;)
    {
        size_t lineEnd = item.text.find('\n', lineStart);
        const bool last = lineEnd == std::string::npos;
        if (last)
            lineEnd = item.text.size();
        const std::string line = item.text.substr(lineStart, lineEnd - lineStart);
        const float x0 = r.x + kPadding;
        auto widthTo = [&](size_t pos) {
            return c.getTextWidth(item.text.substr(lineStart, pos - lineStart).c_str());
        };
        // The selection is cut to this line and painted before the text, which would otherwise be
        // covered. The minimum of 2 pixels keeps a selected empty line visible.
        if (focused && selTo > selFrom && selTo >= lineStart && selFrom <= lineEnd)
        {
            const size_t a = std::max(selFrom, lineStart);
            const size_t b = std::min(selTo, lineEnd);
            c.setColour(0.6f, 0.75f, 1.0f, 1.0f);
            c.fillRect({x0 + widthTo(a), y, std::max(widthTo(b) - widthTo(a), 2.0f), static_cast<float>(kLineHeight)});
        }
        c.setColour(0.0f, 0.0f, 0.0f, 1.0f);
        c.drawText(line.c_str(), {x0, y, r.width, static_cast<float>(kLineHeight)}, 0, 1);
        // An offset equal to lineEnd belongs to this line, as the next one starts at lineEnd + 1,
        // so the caret shows on one line only.
        if (focused && item.caret >= lineStart && item.caret <= lineEnd)
            c.fillRect({x0 + widthTo(item.caret), y + 1.0f, 1.0f, static_cast<float>(kLineHeight - 2)});
        // A text ending in '\n' still gets a last, empty line, where the caret can stand.
        if (last)
            break;
        lineStart = lineEnd + 1;
        y += kLineHeight;
    }
    c.popClip();
}

// Returns early before show and after the window is destroyed, so the setters may call it at any
// time.
void AM_DialogWindow::redraw()
{
    if (!connection || !window || !context)
        return;
    AM_AGG_Context& c = *context;
    c.beginPaint();
    c.setFontSize(kFontSize);
    c.setColour(0.94f, 0.94f, 0.94f, 1.0f);
    c.fillRect({0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)});
    // Items are painted in the order they were added, so a later one covers an earlier one where
    // they overlap.
    for (const Item& item : items)
        drawItem(item);
    c.endPaint();
    connection->blit(window, c.getPixelMap().bits(), width, height, 0, 0, width, height, 0, 0);
    connection->flush();
}
