#pragma once
// The built-in control vocabulary: every type name a GUI script may use, in registration order, with its default
// size and automatic-label anchor. Kinds whose class is not built yet have no factory and are not registered;
// their name stays reserved in the table so the order holds once their class arrives.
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
    AM_ControlFactory factory; // null while the class is not built
    int32_t objectSize;        // sizeof the class
};

// The whole vocabulary (fifty kinds) in registration order.
std::span<const AM_BuiltinControlType> AM_builtinControlTypes();
// Registers every kind of the vocabulary that has a factory, in order (flags = anchor << 8).
void AM_registerBuiltinControls(AM_ControlTypeRegistry& registry);
// Makes initBuiltins register the vocabulary: call once before opening an editor.
void AM_installBuiltinControls();
