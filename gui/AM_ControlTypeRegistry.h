#pragma once
// AM_ControlTypeRegistry: the control kinds a view manager can make by type name (CONTROL records of GUI scripts,
// the design menus, the automatic name label). A singly linked list of copies of the registered records, in
// registration order; the registry owns the copies and frees them with itself. Registering a name twice keeps both;
// lookups take the earlier one.
//
// The built-in kinds are classes of the control layer, which this layer cannot reference: that layer installs one
// registration function (setBuiltinTypes) and initBuiltins calls it.
//
// Threads: UI thread only; the installed registration function is process-wide and read atomically.

#include "gui/AM_Rect.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewControlHost.h"

#include <cstdint>

class AM_ViewMan;

class AM_ControlTypeRegistry
{
public:
    static constexpr int kMaxNameLength = 31; // a type name longer than this names no kind

    AM_ControlTypeRegistry() = default;
    ~AM_ControlTypeRegistry();
    AM_ControlTypeRegistry(const AM_ControlTypeRegistry&) = delete;
    AM_ControlTypeRegistry& operator=(const AM_ControlTypeRegistry&) = delete;

    // Appends a copy of the record with the object size and an empty link (name cut to 31 characters). Null is
    // ignored.
    void registerControlType(const AM_ControlTypeRecord* record, int32_t objectSize);
    // The first entry; null while empty. Walk it with next.
    const AM_ControlTypeRecord* getControlTypes() const { return first; }
    // The first entry whose name equals the type name exactly (case-sensitive); null for an unknown, null or
    // over-long name.
    const AM_ControlTypeRecord* findType(const char* typeName) const;
    // The object size of the first entry with that factory; 0 when none has it (or for a null factory).
    int getControlTypeSize(AM_ControlFactory factory) const;
    // A new control of the named kind with the bounds, or at (0, 0) with the kind's default size for null bounds.
    // Not added to any parent. Null for an unknown name or a kind without factory.
    AM_ViewControl* createControl(AM_ViewMan* viewMan, const char* typeName, const AM_Rect* bounds) const;
    int getCount() const;

    // The control layer's registration of the built-in kinds (null removes it).
    using BuiltinTypes = void (*)(AM_ControlTypeRegistry& registry);
    static void setBuiltinTypes(BuiltinTypes registerTypes);
    static BuiltinTypes getBuiltinTypes();

private:
    AM_ControlTypeRecord* first = nullptr;
    AM_ControlTypeRecord* last = nullptr;
};

// The built-in colours, packed 0xRRGGBBAA, in creation order.
struct AM_BuiltinColour
{
    const char* name;
    uint32_t rgba;
};
inline constexpr int kBuiltinColourCount = 20; // locked: scripts use them, design mode and saveScript leave them
inline constexpr int kWireColourCount = 6;     // registered unlocked
extern const AM_BuiltinColour kBuiltinColours[kBuiltinColourCount];
extern const AM_BuiltinColour kWireColours[kWireColourCount];

// Fills one editor's registries: the twenty built-in colours (then made editable and locked, siblings included),
// the six wire colours, the installed built-in control kinds into the registry, and the value formatter "generic".
void AM_initBuiltins(AM_ViewMan* viewMan, AM_ControlTypeRegistry& registry);

// Fills the pane with one control per parameter of the module: a "Display" for an integer parameter, a "Knob"
// for a continuous one, left to right in rows from (12, 12) with 12 pixels between controls and 24 between rows.
// The first control of each kind comes from the registry (with its automatic label), later ones are clones of the
// previous one of their kind. Each gets port 0 bound, edit mode and visibility. Parameters flagged 0x100, of other
// modules or other types are skipped; so is a kind that is not registered.
void AM_createDefaultControls(AM_ViewMan* viewMan, const AM_ControlTypeRegistry& registry, AM_ViewControl* pane,
                              int moduleIndex);
