#pragma once
// Small helpers shared by the value controls (knob, slider, fader box, XY pads, dials, range editor): values from
// scripts and the engine made safe before they position a pointer or index a table, the bound-port check that
// keeps a control on a parameter outside the engine's table inert, the script-number reading and writing of their
// own properties, and their menus and MIDI learn through the editor (the control host).
// Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

// One item of a value control's popup menu: text "-" is a separator; a submenu item opens the following items of
// level 1. value and data travel with the item to the command's handler. A toggle is checkable while off too.
struct AM_ValueMenuItem
{
    char text[64];
    uint32_t command;
    bool checked;
    bool submenu;
    uint8_t level;
    int64_t value;
    const void* data;
    bool checkable; // a toggle: shown checkable whether on or off (a checked item always is)
};

// The value names of an integer parameter for a control's Menu port, read through the view interface when the port
// connects: one row per value from the parameter's minimum, at most kMaxRows; without a view interface a row reads
// as its number.
struct AM_ValueNameTable
{
    static constexpr int kNameSize = 32;
    static constexpr int kMaxRows = 1024;
    void fill(class AM_View_Interface* viewInterface, const AM_ParameterInfo* parameter);

    float minimum = 0.0f;
    float maximum = 16.0f;
    float defaultValue = 0.0f;
    std::unique_ptr<char[][kNameSize]> names;
    int count = 0;
};

namespace AM_ValueControlKit
{
// v when finite, else fallback.
float finiteOr(float v, float fallback);
// v clamped to [low, high] (the bounds in either order); NaN gives low.
float clampTo(float v, float low, float high);
// The normalised position (v - low) / (high - low) clamped to 0..1; 0 for an empty or non-finite range or value.
float position01(float v, float low, float high);
// trunc(v) as an int, pinned to the int32 range; NaN gives 0.
int truncToInt(float v);
// trunc(v) of a coordinate, size, step or index: pinned to -1e9..1e9 (infinities too), so sums of a few stay in int
// range; NaN gives fallback.
int truncated(float v, int fallback = 0);
// Half away from zero to 0.01.
float roundToHundredth(float v);

// The parameter bound at the port when it is one the engine's table really holds (index within the view
// interface's parameter count); null otherwise. Controls act on user input only through such a port.
AM_ParameterInfo* usableParameter(AM_ViewControl* control, int port);

// Data blocks (parameters of type 4). A block read from the engine or a preset is taken up to the size its
// parameter declares (its maximum) and never beyond the control's copy; the rest of the copy keeps its bytes. The
// number of bytes taken: 0 without a parameter or a value.
size_t copyBlockIn(const AM_ParameterInfo* parameter, const float* value, void* copy, size_t copySize);
// Sends the control's copy of a block on the port. The engine copies as many bytes as the parameter declares: a
// parameter larger than the copy gets the copy followed by zeros, never the bytes after it; one above 64 KiB gets
// nothing.
void sendBlock(AM_ViewControl* control, int port, const void* copy, size_t copySize);

// A script number ("%f"); 0 when the text does not read as a finite number.
float readScriptFloat(const char* text);
// "\nPROPERTY control='<name>' name='<property>' id='0' value='<v with two decimals>'", locale-free.
void writeFloatProperty(FILE* file, const char* controlName, const char* property, float v);
// "\nPROPERTY control='<name>' name='<property>' id='0' value='<text>'", names and text escaped (AM_ScriptWriter).
void writeTextProperty(FILE* file, const char* controlName, const char* property, const char* text);
// "\nPROPERTY control='<name>' name='<property>' id='1' value='<target's name>'" when there is a target: the
// control a property names (a client pane, rack or editor, a master); nothing without one.
void writeControlReference(FILE* file, const char* controlName, const char* property, const AM_ViewControl* target);

// Menus: one item; text "-" a separator.
AM_ValueMenuItem menuItem(const char* text, uint32_t command, bool checked = false, int64_t value = 0,
                          const void* data = nullptr);
// A menu item that switches a setting on and off: checkable whether on or off, checked while on.
AM_ValueMenuItem toggleItem(const char* text, uint32_t command, bool on);
inline constexpr uint32_t command(uint32_t number, uint32_t kind = 5) { return (number << 16) | kind; }
inline constexpr uint32_t kLearnCommand = command(200);
inline constexpr uint32_t kUnlearnCommand = command(201);
inline constexpr int kPlayMenu = 0;
inline constexpr int kDesignMenu = 0x7fffffff;
// Builds the menu in the editor's menu (the control as its owner) and shows it; true when an item was chosen and
// handled at once. A submenu item opens the following items of level 1.
bool showMenu(AM_ViewControl* control, const AM_Point& point, int menuId, const std::vector<AM_ValueMenuItem>& items);
// Appends the items to the editor's menu under construction.
void appendMenuItems(AM_ViewControl* control, const std::vector<AM_ValueMenuItem>& items);
// A control's design menu: when it opens the menu itself, a new menu with the control's name; then the control
// base's design items, then the control's own items; shown when it opened it.
void designMenu(AM_ViewControl* control, const AM_Point& point, bool open, const std::vector<AM_ValueMenuItem>& ownItems);
// designMenu in two steps, for a control that adds items of other kinds (offers of other controls, the editor's
// actions) after its own: the menu up to the own items, then shown when the control opened it.
void beginDesignMenu(AM_ViewControl* control, const AM_Point& point, bool open,
                     const std::vector<AM_ValueMenuItem>& ownItems);
void endDesignMenu(AM_ViewControl* control, bool open);
// An "Attach ..." submenu of the design menu under construction, which the editor's controls fill with themselves:
// asked with AM_Message_OfferLayerTarget the containers with two or more layers offer themselves, with
// AM_Message_OfferRootTarget every container does. Each offer is an item of kind 16 with the container as its
// data, checked when it is current. Answers the submenu's index.
int attachMenu(AM_ViewControl* control, const char* text, int offerMessage, AM_ViewControl* current);
// The same for the controls of one control type (AM_Message_OfferTypeTarget), e.g. "Attach Rack".
int attachTypeMenu(AM_ViewControl* control, const char* text, const char* typeName, AM_ViewControl* current);
// The value and data of item itemIndex of the editor's menu when it carries that command; false otherwise.
bool chosenItem(AM_ViewControl* control, int itemIndex, uint32_t command, int64_t* value, const void** data);
void startMidiLearn(AM_ViewControl* control, int parameterIndex);
void stopMidiLearn(AM_ViewControl* control, int parameterIndex);
} // namespace AM_ValueControlKit
