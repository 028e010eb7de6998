#pragma once
// The built-in control vocabulary: every type name a GUI script may use, in registration order, with its default
// size, automatic-label anchor and factory. All fifty kinds have a factory; the registration order is the order
// of the table.
//
// Threads: UI thread only (the installation is a single atomic store).

#include "gui/AM_ControlTypeRegistry.h"

#include <cstdint>
#include <span>

struct AM_BuiltinControlType
{
    const char* name;
    float defaultWidth;
    float defaultHeight;
    int labelAnchor;          // 23 centred below, 17 left below, 0 none
    AM_ControlFactory factory; // makes a control of the kind
    int32_t objectSize;        // sizeof the class
};

// The whole vocabulary (fifty kinds) in registration order.
std::span<const AM_BuiltinControlType> AM_builtinControlTypes();
// Registers every kind of the vocabulary, in order (flags = anchor << 8).
void AM_registerBuiltinControls(AM_ControlTypeRegistry& registry);
// Makes initBuiltins register the vocabulary: call once before opening an editor.
void AM_installBuiltinControls();
