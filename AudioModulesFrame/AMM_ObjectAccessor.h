#pragma once
// Script accessors: the objects through which a compiled preset script reads and writes engine parameters,
// module attributes and global counts, and calls methods that modules offer.
//
// The keyword table (ParamKeyWords) creates an accessor for every object path a script names and owns it until
// the state load ends (KeyWordMan::clear). Before each call the script machine fills `indexValues` from the int
// registers named in `indexRegisters` (one per dotted name part; -1 for a part without "[...]") and, for
// methods, `arguments` in signature order.
//
// Threads: only on the thread that loads a state. Failures never throw: an index outside its range selects
// nothing (reads give 0, writes are ignored).

#include <cstdint>

class AM_AudioObject;

class AMM_ObjectAccessor {
public:
    static constexpr int kNameParts = 8;
    // Result letter plus up to 14 argument letters.
    static constexpr int kMaxLetters = 15;

    // One 8-byte argument slot: 'F' arguments in f, 'I' in i, 'f' and 'i' (whole arrays) as the array's slot in i.
    union ArgumentValue {
        float f;
        int32_t i;
        uint64_t raw;
    };

    AMM_ObjectAccessor();
    // The keyword table unlinks its list before deleting, so deleting one accessor never walks the list.
    virtual ~AMM_ObjectAccessor() = default;
    AMM_ObjectAccessor(const AMM_ObjectAccessor&) = delete;
    AMM_ObjectAccessor& operator=(const AMM_ObjectAccessor&) = delete;

    virtual int callInt() = 0;
    virtual float callFloat() = 0;

    // Argument k (0-based) of a method call; 0 outside the signature.
    float floatArgument(int k) const;
    int intArgument(int k) const;
    int argumentCount() const { return letterCount > 0 ? letterCount - 1 : 0; }

    AMM_ObjectAccessor* next = nullptr; // the keyword table's list
    int16_t indexValues[kNameParts] = {};
    int8_t indexRegisters[kNameParts];  // -1: the part has no run-time index
    int32_t resultType = 0;             // 0 float, 1 int
    int32_t letterCount = 1;            // 1 for properties; result plus arguments for methods
    char letters[kMaxLetters + 1] = {}; // methods: result letter, then one per argument ('F', 'I', 'f', 'i')
    ArgumentValue arguments[kMaxLetters] = {};
};

// A readable and writable attribute.
class AMM_ObjectProperty : public AMM_ObjectAccessor {
public:
    virtual void setInt(int value) = 0;
    virtual void setFloat(float value) = 0;
};

class AMM_ObjectMethod : public AMM_ObjectAccessor {};

// A method that a module offers to scripts (AM_AudioObject::createScriptMethod). The module's subclass gives the
// signature (result letter, then argument letters: "IIFFFI" = int result, int, float, float, float, int
// arguments; letters 'F', 'I', 'f', 'i') and implements callInt / callFloat, reading the arguments with
// floatArgument / intArgument and the module index given in the script (Module[n].method(...)) from
// indexValues[0]. The keyword table stores the modules the call may address in `targets`.
class AM_AudioObjectMethod : public AMM_ObjectMethod {
public:
    static constexpr int kMaxTargets = 8;

    // signature: at most kMaxLetters letters; longer ones are cut.
    explicit AM_AudioObjectMethod(const char* signature);

    // The target the call's index selects: index - 1 when not 0, limited to 0 .. the last target; null without
    // targets.
    AM_AudioObject* selectTarget() const;

    int targetCount = 0;
    AM_AudioObject* targets[kMaxTargets] = {};
};

// The three script hooks of a module for data-block parameters (a property read or written by name, and a
// method named after the parameter). A module offers them by deriving from this interface as well; a module
// without it answers false / 0, as the base module does.
class AM_ScriptPropertyOwner {
public:
    // localIndex: the parameter's index within the module; names: the dotted name's parts (part 0 the module).
    virtual bool setScriptProperty(int localIndex, const char* const* names, int count, float value);
    virtual bool getScriptProperty(int localIndex, const char* const* names, int count, float* out);
    virtual bool callScriptMethod(int localIndex, const char* const* names, int count, const float values[3]);

protected:
    ~AM_ScriptPropertyOwner() = default;
};
