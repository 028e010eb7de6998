#pragma once
// The fixed description of one engine parameter, its types, the flag bits the framework acts on and the
// value-name rows of integer parameters.
//
// Modules publish static tables of these records; the parameter manager builds the live table from them. The
// record is a plain 104-byte block without pointers so a table can be copied, compared and stored as it stands.

#include <cstddef>
#include <cstdint>

// Low byte of the type word.
enum AM_ParameterType : int32_t {
    k_integer = 0,            // switches, menus, stepped values: held as whole numbers (int32 in the module)
    k_continuous = 1,
    k_xyCoordinate = 2,       // continuous, owned by the parameter manager
    k_meter = 3,              // read-only, filled by the module
    k_complex = 4,            // binary data block; maxValue is its size in bytes
    k_parameterReference = 5  // the value is a global parameter index, -1 for none
};

// Whole type words of data blocks: the second byte names the kind of block.
enum AM_ParameterTypeWord : int32_t {
    AM_ParamType_LevelBlock = 0x104,
    AM_ParamType_TextBlock = 0x604
};

enum AM_ParameterFlags : uint32_t {
    AM_ParamFlag_Smoothed = 0x2,              // ramps over 50 sub-blocks; needs an address
    AM_ParamFlag_Published = 0x4,             // visible to the host
    AM_ParamFlag_ModTarget = 0x8,             // continuous target of the modulation routing
    AM_ParamFlag_ModSelector = 0x10,          // the value selects a modulation source (or value entry)
    AM_ParamFlag_SwitchesProcess = 0x20,      // a change refreshes the module's process callbacks
    AM_ParamFlag_Notify = 0x80,               // the module hears every change although it has an address
    AM_ParamFlag_ModulePresetOnly = 0x100,    // not written to the state; read only in module presets
    AM_ParamFlag_Cyclic = 0x200,              // ramps take the short way round and wrap
    AM_ParamFlag_NoState = 0x400,             // never written, read or packed
    AM_ParamFlag_WriteByName = 0x4000,        // integer written by its value name
    AM_ParamFlag_SongOnly = 0x8000,           // read only in in-song loads; not reset by defaults
    AM_ParamFlag_SourceGroupMask = 0xF0000,   // source group 1..15 of a selector
    AM_ParamFlag_DefaultFirstValue = 0x100000,
    AM_ParamFlag_ValueSelector = 0x400000,
    AM_ParamFlag_DefaultFirstMarked = 0x800000,
    AM_ParamFlag_TransientMark = 0x4000000,
    AM_ParamFlag_ByteString = 0x8000000
};

struct AM_ParameterInfo {
    int32_t index;          // global index (position in a static table until the live table is built)
    char shortName[8];      // zero-padded, at most 7 characters; the key in the state text
    char longName[60];      // display name
    int32_t type;           // low byte AM_ParameterType, second byte the data-block kind
    float minValue;
    float maxValue;         // for a data block: its size in bytes
    float defaultValue;
    uint32_t flags;         // AM_ParameterFlags
    int32_t moduleIndex;    // -1 in static tables
    int32_t localIndex;     // position in the owning module; coordinate number for XY coordinates
    int32_t publishedIndex; // -1 when not published

    AM_ParameterType baseType() const { return static_cast<AM_ParameterType>(type & 0xff); }
    bool hasFlags(uint32_t bits) const { return (flags & bits) != 0; }
    // The editor's own parameter (flag 0x100 or 0x400: the module a module preset is made of, the preset file
    // options and texts, the MIDI learn controls, Randomize and its amount, Panic, a parameter a product hides):
    // never written to the state, so a host could neither save nor restore a value it set, and some of them decide
    // what a save holds (the module) or change every setting (Randomize). The host adapters keep it out of the
    // host's hands (a host's value ignored) under the id and host flags it always had.
    bool isEditorOwn() const { return hasFlags(AM_ParamFlag_ModulePresetOnly | AM_ParamFlag_NoState); }
};

static_assert(sizeof(AM_ParameterInfo) == 104);
static_assert(offsetof(AM_ParameterInfo, shortName) == 4);
static_assert(offsetof(AM_ParameterInfo, longName) == 12);
static_assert(offsetof(AM_ParameterInfo, type) == 72);
static_assert(offsetof(AM_ParameterInfo, flags) == 88);
static_assert(offsetof(AM_ParameterInfo, publishedIndex) == 100);

// One row of a value-name list: the row at position n names value n.
using AM_ValueName = char[32];
static_assert(sizeof(AM_ValueName) == 32);
