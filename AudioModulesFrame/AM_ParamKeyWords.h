#pragma once
// The script engine's keyword table.
//
// KeyWordMan resolves names for the script compiler: built-in functions and the user functions a script defines
// (AM_Symbol list), and owns the accessors the compiler asks for. ParamKeyWords, owned by the parameter manager,
// adds the engine's object paths: "Module.Parameter", "Module.Parameter.attribute", "Delay[i].Time",
// "Mod.Gain[3]", "Module[i].numParameters", "Global.Parameter[i].id", module methods, and string-addressed reads,
// writes and method calls for other callers.
//
// Lifetime: accessors and user-function symbols are created while a state text's script sections compile and
// are deleted when the script machine of that load is released (clear). A machine that starts while another is
// still alive (a nested state load) only removes what it added itself.
//
// Threads: only on the thread that loads a state. Diagnostics go to standard output (AM_scriptPrint); failed
// resolutions return null.

#include "AudioModulesFrame/AMM_ObjectAccessor.h"

#include <cstdint>

class AM_AudioObject;
class AM_ParaMan;
class ScriptMachine;
struct ScriptVariable;

// The routine of one instruction; see ScriptMachine.
using ScriptHandler = bool (*)(ScriptMachine& machine);

// A user function of a script (or the predefined "main").
struct AM_Symbol {
    static constexpr int kMaxParameters = 7;

    char name[64] = {};
    int32_t value = 0;       // entry instruction; 0 for "main"
    int32_t letterCount = 0; // result letter plus parameters
    char letters[kMaxParameters + 2] = {}; // 'F', 'I' or 'C' result, then 'F' / 'I' per parameter
    ScriptVariable* parameters[kMaxParameters] = {};
    AM_Symbol* next = nullptr;
    const ScriptMachine* owner = nullptr; // the machine whose code holds the function; null for "main"

    // Compares names up to 63 characters; null when absent.
    static AM_Symbol* find(AM_Symbol* list, const char* name);
};

// One row of the built-in function table; KeyWordMan::findFunction returns user functions in the same form.
struct ScriptFunctionRow {
    char name[32];
    char signature[16]; // result letter, then one letter per argument
    int32_t letterCount;
    ScriptHandler handler;
    AM_Symbol* symbol; // user functions only
};

class KeyWordMan {
public:
    static constexpr int kNameParts = AMM_ObjectAccessor::kNameParts;
    static constexpr int kPartSize = 32;

    // Starts with the symbol "main".
    KeyWordMan();
    virtual ~KeyWordMan();
    KeyWordMan(const KeyWordMan&) = delete;
    KeyWordMan& operator=(const KeyWordMan&) = delete;

    // A built-in of that name, else the user function (a scratch row the next call overwrites), else null.
    virtual const ScriptFunctionRow* findFunction(const char* name);
    // Property path -> accessor owned by the table, or null. None in the plain table.
    virtual AMM_ObjectAccessor* createObject(const char* name);
    virtual AM_AudioObjectMethod* addModuleMethod(const char* name);
    // Takes ownership.
    virtual void addAccessor(AMM_ObjectAccessor* accessor);
    virtual void addFunctionSymbol(AM_Symbol* symbol);
    // Unlinks and deletes a symbol of the list (a function whose definition failed); false when absent.
    bool removeFunctionSymbol(AM_Symbol* symbol);
    // Deletes every accessor and symbol ("main" too) and clears the context.
    virtual void clear();
    virtual int getReadPosition();
    virtual void setReadPosition(int position);
    virtual bool readProperty(const char* name, float* out);
    virtual bool writeProperty(const char* name, float value);
    virtual int callMethod(const char* name, float a, float b, float c);
    virtual void setContext(void* context);
    virtual void* getContext();

    // Cuts a dotted name at each '.' into the eight name parts; returns the number of parts. Parts longer than
    // 31 characters are cut; a ninth and further part overwrites the eighth.
    int splitName(const char* name);
    const char* part(int k) const { return k >= 0 && k < kNameParts ? nameParts[k] : ""; }

    AMM_ObjectAccessor* firstAccessor() const { return accessors; }
    AM_Symbol* firstSymbol() const { return symbols; }

    // Used by the script machine: a machine takes a mark when it starts and gives it back when released.
    struct UseMark {
        AMM_ObjectAccessor* accessors;
        AM_Symbol* symbols;
    };
    UseMark beginUse();
    // The outermost user clears the table; an inner one deletes only what was added after its mark.
    void endUse(const UseMark& mark);

protected:
    char nameParts[kNameParts][kPartSize] = {};
    AMM_ObjectAccessor* accessors = nullptr;
    void* context = nullptr;
    AM_Symbol* symbols = nullptr;
    ScriptFunctionRow scratch{};
    int users = 0;
};

class ParamKeyWords : public KeyWordMan {
public:
    explicit ParamKeyWords(AM_ParaMan* paraMan);

    AMM_ObjectAccessor* createObject(const char* name) override;
    AM_AudioObjectMethod* addModuleMethod(const char* name) override;
    int getReadPosition() override;
    void setReadPosition(int position) override;
    bool readProperty(const char* name, float* out) override;
    bool writeProperty(const char* name, float value) override;
    int callMethod(const char* name, float a, float b, float c) override;

    AM_ParaMan* getParaMan() const { return paraMan; }

private:
    // Module list of a path's first part: the modules named "<base>1".."<base>8" for "<base>@".
    int collectNumberedModules(const char* base, int* out);
    AM_AudioObject* moduleAt(int index);
    AMM_ObjectAccessor* createParameterAccessor(const int* modules, int moduleCount, int attribute,
                                                bool subParameter, int partCount);
    // The parameter named "Parameter<n>" (n > 0) or by name in the module; -1 when absent, 0 for "Parameter0".
    int lookUpParameter(int module, const char* name, bool* numbered);

    AM_ParaMan* paraMan;
};
