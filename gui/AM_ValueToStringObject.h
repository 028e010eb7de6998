#pragma once
// AM_ValueToStringObject: a named value formatter that turns a parameter value into the text of the value
// display. The view manager keeps the registered formatters in a sibling chain and finds them by name (the
// built-in one is "generic"). Threads: UI thread only.

#include "gui/AM_GuiObject.h"

struct AM_ParameterInfo;

class AM_ValueToStringObject : public AM_GuiObject
{
public:
    // The name is the given one; NULL or "" keeps it empty.
    AM_ValueToStringObject(AM_ViewMan* viewMan, const char* formatterName);

    // Whether this formatter handles the parameter. Base: true.
    virtual bool acceptsParameter(const AM_ParameterInfo* parameter);
    // Writes the value's text into out (capacity bytes, terminated, never overrun). Base: type 0 "%d" of the
    // value truncated toward zero, types 1 and 2 "%.2f", other types "unknown value". Nothing is written without
    // a parameter, a value, an out buffer or room for one character.
    virtual void formatValue(const AM_ParameterInfo* parameter, const float* value, char* out, int capacity);
};
