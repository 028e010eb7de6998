#pragma once
// AM_DialogWindow: a small dialog of the editor ("Enter Text", "Save Preset", "Preset exists"), drawn by our own
// drawing context into a dialog window of the editor's window system. It holds labels, text fields (one line or
// several: caret, selection with Shift or Control+A, Backspace/Delete, arrows, Home/End, Return, Escape, Tab to
// the next field, a click places the caret; a character typed with Control or Alt is not text) and buttons. It runs in the editor's own event pump: no nested event loop.
// When a button is pressed (Return presses the default button, Escape and the window's close box the cancel
// button) the dialog tells its owner once through the answer function; the owner then destroys it.
//
// Layout is given in dialog units (as the dialog templates are written) and drawn at 1.5 x 1.625 pixels per unit.
// A label wider than its item is broken after spaces over the lines its height holds (15 pixels a line).
// Texts are UTF-8; a field keeps at most its capacity in bytes, cut on a character boundary.
//
// Ownership: owns its window (destroyed with the dialog) and its drawing context; the connection is borrowed and
// must outlive the dialog. Threads: the editor's UI thread only.

#include "platform/ui_window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AM_AGG_Context;

class AM_DialogWindow
{
public:
    static constexpr int kButtonOk = 1;
    static constexpr int kButtonCancel = 2;

    // The answer: the id of the pressed button.
    using Answer = std::function<void(int buttonId)>;

    AM_DialogWindow(const char* title, int widthUnits, int heightUnits);
    ~AM_DialogWindow();
    AM_DialogWindow(const AM_DialogWindow&) = delete;
    AM_DialogWindow& operator=(const AM_DialogWindow&) = delete;

    // ---- building (before show) ----
    void addLabel(const char* text, int x, int y, int w, int h);
    void addField(int id, int x, int y, int w, int h, bool multiLine, int capacity = 1023);
    void addButton(int id, const char* text, int x, int y, int w, int h, bool isDefault);
    // The button that Escape and the close box press (default: kButtonCancel).
    void setCancelButton(int id) { cancelButton = id; }

    // Creates the window (owned by owner) and draws it; false when the window cannot be made.
    bool show(platform::UiConnection* connection, platform::UiWindow owner, Answer answer);
    // Handles an event of its window; false for events of other windows.
    bool handle(const platform::UiEvent& event);
    platform::UiWindow getWindow() const { return window; }
    const std::string& getTitle() const { return title; }

    // Field texts (LF line ends).
    void setFieldText(int id, const std::string& text);
    std::string getFieldText(int id) const;
    // The texts of the labels, in the order they were added, each ended by a line feed: what the dialog says.
    std::string getLabelText() const;
    // The field with the keyboard focus (-1: none).
    int getFocusField() const;
    void focusField(int id);
    // Presses a button as a click would.
    void press(int buttonId);

    // Pixels of a dialog unit position.
    static int unitsToPixelsX(int units) { return units * 3 / 2; }
    static int unitsToPixelsY(int units) { return units * 13 / 8; }

private:
    struct Item
    {
        int kind = 0; // 0 label, 1 field, 2 button
        int id = 0;
        std::string text;
        int x = 0, y = 0, w = 0, h = 0; // pixels
        bool multiLine = false;
        bool isDefault = false;
        int capacity = 1023;
        size_t caret = 0;
        size_t anchor = 0;
    };

    Item* field(int id);
    const Item* field(int id) const;
    void key(const platform::UiEvent& event);
    void click(int x, int y);
    void insertText(Item& f, const std::string& text);
    void redraw();
    void drawItem(const Item& item);

    std::string title;
    int width = 0;
    int height = 0;
    std::vector<Item> items;
    int focus = -1; // index into items
    int cancelButton = kButtonCancel;
    int pressedButton = 0; // a button held down by the mouse
    bool answered = false;
    platform::UiConnection* connection = nullptr;
    platform::UiWindow window = 0;
    std::unique_ptr<AM_AGG_Context> context;
    Answer answer;
};

namespace AM_UiText
{
// Line ends CR LF, LF CR and a lone CR become LF.
std::string normaliseLineEnds(const std::string& text);
// The first bytes of text that fit in maxBytes, cut on a UTF-8 character boundary.
std::string cutUtf8(const std::string& text, size_t maxBytes);
// The byte position of the character before / after pos.
size_t previousCharacter(const std::string& text, size_t pos);
size_t nextCharacter(const std::string& text, size_t pos);
void appendUtf8(std::string& out, char32_t c);
} // namespace AM_UiText
