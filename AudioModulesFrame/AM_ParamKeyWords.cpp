/*
 * Resolves the dotted names that scripts use, such as "Osc1.Level", to modules, parameters and
 * callable functions. The work goes two ways: createObject and addModuleMethod build accessor
 * objects that are linked into a list for repeated use, while readProperty, writeProperty and
 * callMethod resolve the name and act at once. Both ways start with splitName, which fills the
 * shared nameParts buffer that the later steps read, so a second split invalidates the parts of
 * the first. Accessors and function symbols belong to the manager, and beginUse and endUse bracket
 * a user's additions so that they can be freed together.
 */
#include "AudioModulesFrame/AM_ParamKeyWords.h"

#include "AudioModulesFrame/AMM_ParamProperty.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_AudioObject.h"
#include "AudioModulesFrame/AM_ParaMan.h"
#include "AudioModulesFrame/AM_ScriptMachine.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// A trailing '@' marks a name that stands for a numbered series: "Osc@" covers "Osc1", "Osc2" and
// so on.
bool endsWithAt(const char* text)
{
    const size_t n = std::strlen(text);
    return n > 0 && text[n - 1] == '@';
}

// The text without its trailing '@'.
struct Stem {
    char text[KeyWordMan::kPartSize];
    explicit Stem(const char* part)
    {
        std::snprintf(text, sizeof text, "%s", part);
        const size_t n = std::strlen(text);
        if (n > 0 && text[n - 1] == '@')
            text[n - 1] = 0;
    }
};

// Frees nodes from the head up to, but not including, stop. A null stop empties the list, and so
// does a stop that is no longer linked in it, because the walk then runs to the end.
void deleteAccessorsUntil(AMM_ObjectAccessor*& head, AMM_ObjectAccessor* stop)
{
    while (head && head != stop) {
        AMM_ObjectAccessor* victim = head;
        head = victim->next;
        // The node is cut from the chain before it is deleted, so that it goes alone whatever its
        // destructor does with next.
        victim->next = nullptr;
        delete victim;
    }
}

void deleteSymbolsUntil(AM_Symbol*& head, AM_Symbol* stop)
{
    while (head && head != stop) {
        AM_Symbol* victim = head;
        head = victim->next;
        victim->next = nullptr;
        delete victim;
    }
}

// These attributes give a whole number whatever the type of the parameter, so accessors for them
// get resultType 1.
bool isResultIntAttribute(int attribute)
{
    return attribute == AM_ParamAttr_Type || attribute == AM_ParamAttr_Id || attribute == AM_ParamAttr_ModuleId ||
           attribute == AM_ParamAttr_ModSource;
}

// Gives null both for a missing module and for one that does not implement the script property
// interface, so callers need only one test.
AM_ScriptPropertyOwner* scriptOwner(AM_AudioObject* module)
{
    return module ? dynamic_cast<AM_ScriptPropertyOwner*>(module) : nullptr;
}

} // namespace

// Searches from the head, where new symbols are added, so a later definition hides an earlier one
// of the same name. Only the first 63 characters count: two longer names that differ after that
// are taken as equal.
AM_Symbol* AM_Symbol::find(AM_Symbol* list, const char* name)
{
    if (!name)
        return nullptr;
    for (AM_Symbol* s = list; s; s = s->next)
        if (std::strncmp(s->name, name, 63) == 0)
            return s;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------------
// KeyWordMan

KeyWordMan::KeyWordMan()
{
    symbols = new AM_Symbol;
    std::strcpy(symbols->name, "main");
}

KeyWordMan::~KeyWordMan() { clear(); }

// Built-in functions are searched first, so a user function cannot replace one by taking its name.
// For a user function the result points to the member scratch, which the next successful symbol
// lookup overwrites; a caller that needs the row for longer must copy it.
const ScriptFunctionRow* KeyWordMan::findFunction(const char* name)
{
    if (!name)
        return nullptr;
    AM_scriptPrint("searching function '%s'\n", name);
    // The built-in table has no count; a row with a null handler ends it.
    for (const ScriptFunctionRow* row = ScriptMachine::builtinTable(); row->handler; ++row)
        if (std::strcmp(row->name, name) == 0)
            return row;
    if (AM_Symbol* symbol = AM_Symbol::find(symbols, name)) {
        AM_scriptPrint("found Symbol '%s'\n", name);
        // Clearing the row first matters, because the name copy below leaves out the last byte and
        // relies on it being zero as the terminator.
        scratch = ScriptFunctionRow{};
        std::memcpy(scratch.name, symbol->name, sizeof scratch.name - 1);
        // Copies the whole letters array whatever letterCount says, so signature must be at least
        // as large as letters.
        std::memcpy(scratch.signature, symbol->letters, sizeof symbol->letters);
        scratch.letterCount = symbol->letterCount;
        scratch.handler = ScriptMachine::callUserFunction;
        scratch.symbol = symbol;
        return &scratch;
    }
    AM_scriptPrint("Not found... returning NULL\n");
    return nullptr;
}

// The base class knows no objects, so its lookups find nothing and its property calls report
// failure. ParamKeyWords supplies the working versions.
AMM_ObjectAccessor* KeyWordMan::createObject(const char*) { return nullptr; }
AM_AudioObjectMethod* KeyWordMan::addModuleMethod(const char*) { return nullptr; }

// Takes ownership: the accessor is deleted by endUse or clear. Adding at the head is what lets
// endUse free just the newest entries.
void KeyWordMan::addAccessor(AMM_ObjectAccessor* accessor)
{
    if (!accessor)
        return;
    accessor->next = accessors;
    accessors = accessor;
}

// Takes ownership of the symbol and puts it at the head, in front of "main" and of older symbols
// with the same name.
void KeyWordMan::addFunctionSymbol(AM_Symbol* symbol)
{
    if (!symbol)
        return;
    symbol->next = symbols;
    symbols = symbol;
}

// Matches by address, not by name, and deletes the symbol when it is found. With false nothing was
// freed and the caller still holds it. A symbol that an open UseMark refers to must stay in the
// list, or endUse will not meet its stop and will free the whole list.
bool KeyWordMan::removeFunctionSymbol(AM_Symbol* symbol)
{
    // Walking over the links instead of the nodes lets the head be removed in the same way as an
    // inner node.
    for (AM_Symbol** link = &symbols; *link; link = &(*link)->next) {
        if (*link == symbol) {
            *link = symbol->next;
            symbol->next = nullptr;
            delete symbol;
            return true;
        }
    }
    return false;
}

// Frees both lists completely, including the "main" symbol from the constructor. The context
// pointer is only forgotten, since it is not owned here.
void KeyWordMan::clear()
{
    deleteAccessorsUntil(accessors, nullptr);
    deleteSymbolsUntil(symbols, nullptr);
    context = nullptr;
}

int KeyWordMan::getReadPosition() { return 0; }
void KeyWordMan::setReadPosition(int) {}
bool KeyWordMan::readProperty(const char*, float*) { return false; }
bool KeyWordMan::writeProperty(const char*, float) { return false; }
int KeyWordMan::callMethod(const char*, float, float, float) { return 0; }
void KeyWordMan::setContext(void* value) { context = value; }
void* KeyWordMan::getContext() { return context; }

// Cuts the name at its dots into nameParts and returns the number of parts: "Osc1.Level.min" gives
// 3. Empty parts count too, so "a..b" also gives 3, and a null name gives 0. Text beyond kPartSize
// - 1 characters in a part is dropped. Unused parts are left empty, so callers may compare them
// without checking the count first.
int KeyWordMan::splitName(const char* name)
{
    std::memset(nameParts, 0, sizeof nameParts);
    if (!name)
        return 0;
    int count = 0;
    const char* p = name;
    for (;;) {
        if (count >= kNameParts)
            AM_scriptPrint("Eeeek, more than 7 dots in an Object. That doesn't work here/n");
        // Once the slots are full, each further part overwrites the last slot, which therefore
        // ends up holding the final part of the name. The returned count is capped to match.
        char* target = nameParts[count < kNameParts ? count : kNameParts - 1];
        int n = 0;
        while (*p && *p != '.') {
            if (n < kPartSize - 1)
                target[n++] = *p;
            ++p;
        }
        target[n] = 0;
        ++count;
        if (*p != '.')
            break;
        ++p;
    }
    return count < kNameParts ? count : kNameParts;
}

// The mark holds the current list heads. As additions go in front of them, everything before the
// mark at endUse was added since this call.
KeyWordMan::UseMark KeyWordMan::beginUse()
{
    ++users;
    return UseMark{accessors, symbols};
}

// Uses must end in the reverse order of their start, because ending an outer use first would free
// the entries that an inner mark points to. When the last user leaves, the mark is ignored and
// everything is cleared.
void KeyWordMan::endUse(const UseMark& mark)
{
    if (--users <= 0) {
        users = 0;
        clear();
        return;
    }
    deleteAccessorsUntil(accessors, mark.accessors);
    deleteSymbolsUntil(symbols, mark.symbols);
}

// ---------------------------------------------------------------------------------------------------------------
// ParamKeyWords

ParamKeyWords::ParamKeyWords(AM_ParaMan* owner) : paraMan(owner) {}

// Without a parameter manager the position reads as 0, and setReadPosition does nothing.
int ParamKeyWords::getReadPosition() { return paraMan ? paraMan->getReadPosition() : 0; }

void ParamKeyWords::setReadPosition(int position)
{
    if (paraMan)
        paraMan->setReadPosition(position);
}

AM_AudioObject* ParamKeyWords::moduleAt(int index) { return AM_scriptModuleAt(paraMan, index); }

// Looks up base1, base2 and so on and stops at the first gap: with "Osc1", "Osc2" and "Osc4"
// present, the count is 2. An index of 0 ends the series as well as a failed lookup. The caller
// must have checked paraMan and must give out room for kMaxTargets entries.
int ParamKeyWords::collectNumberedModules(const char* base, int* out)
{
    int count = 0;
    for (int k = 1; k <= AM_AudioObjectMethod::kMaxTargets; ++k) {
        char name[48];
        std::snprintf(name, sizeof name, "%s%d", base, k);
        const int index = paraMan->findModule(name);
        if (index <= 0)
            break;
        out[count++] = index;
    }
    return count;
}

// Builds the accessor for a property name and links it into the list, which owns it; the caller
// must not delete it. Null means that the name does not resolve. The first part selects the
// modules, and the number of parts then decides how the rest is read.
AMM_ObjectAccessor* ParamKeyWords::createObject(const char* name)
{
    if (!name || !paraMan)
        return nullptr;
    const int n = splitName(name);
    const char* p1 = nameParts[0];
    const char* p2 = nameParts[1];
    const char* p3 = nameParts[2];
    int modules[AM_ParamProperty::kMaxModules] = {};
    int moduleCount = 0;
    bool anyModule = false;

    if (!endsWithAt(p1)) {
        // "Global" is tested before the module lookup, and this branch always returns, so a module
        // of that name cannot be reached here.
        if (std::strcmp(p1, "Global") == 0) {
            AMM_ObjectAccessor* result = nullptr;
            if (n == 2 && std::strcmp(p2, "numModules") == 0) {
                result = new AM_GlobalProperty(paraMan->getAudioMan(), AM_GlobalProperty::NumModules);
            } else if (n == 2 && std::strcmp(p2, "numParameters") == 0) {
                result = new AM_GlobalProperty(paraMan->getAudioMan(), AM_GlobalProperty::NumParameters);
            } else if ((n == 2 || n == 3) && std::strcmp(p2, "Parameter@") == 0) {
                const int attribute = n == 3 ? AM_paramAttributeFromName(p3) : AM_ParamAttr_Value;
                if (attribute < 0)
                    return nullptr;
                auto* property = new AM_ParamProperty(paraMan, attribute, true);
                // One module with base record 0 makes the accessor count from the start of the
                // parameter table instead of from a module's own parameters.
                property->moduleCount = 1;
                property->baseRecords[0] = 0;
                const AM_ParameterInfo* base = paraMan->getParameterInfo(0);
                const bool intBase = base && (base->baseType() == k_integer ||
                                              base->baseType() == k_parameterReference);
                property->resultType =
                    isResultIntAttribute(attribute) || (attribute != AM_ParamAttr_Value && intBase) ? 1 : 0;
                result = property;
            }
            if (result)
                addAccessor(result);
            return result;
        }
        const int module = paraMan->findModule(p1);
        if (module < 0)
            return nullptr;
        modules[moduleCount++] = module;
    } else if (std::strcmp(p1, "Module@") == 0) {
        AM_scriptPrint("found Object Array: %s\n", name);
        anyModule = true;
        // The single entry -1 stands for any module. No real module is known yet, so names that
        // need a parameter lookup within a module are refused further down.
        modules[moduleCount++] = -1;
    } else {
        AM_scriptPrint("found Object Array: %s\n", name);
        moduleCount = collectNumberedModules(Stem(p1).text, modules);
        if (moduleCount == 0)
            return nullptr;
    }

    AMM_ObjectAccessor* result = nullptr;
    const bool anyParameter = std::strcmp(p2, "Parameter@") == 0;
    if (n == 2) {
        // The fixed module properties are tried before parameters, so a parameter named "id" or
        // "active" is hidden by them in a two-part name.
        int kind = -1;
        if (std::strcmp(p2, "id") == 0)
            kind = AM_AnyModuleProperty::ModuleIndex;
        else if (std::strcmp(p2, "active") == 0)
            kind = AM_AnyModuleProperty::Active;
        else if (std::strcmp(p2, "numParameters") == 0)
            kind = AM_AnyModuleProperty::ParameterCount;
        if (kind >= 0)
            result = new AM_AnyModuleProperty(paraMan, kind, modules, moduleCount);
        else if (anyParameter)
            result = new AM_AnyParamProperty(paraMan, AM_ParamAttr_Value, modules, moduleCount);
        else if (!anyModule)
            result = createParameterAccessor(modules, moduleCount, AM_ParamAttr_Value, false, n);
    } else if (n == 4) {
        AM_scriptPrint("woah, numStrings == 4\n");
        if (anyModule || anyParameter) {
            AM_scriptPrint("Cannot directly access parameters of Module[] or Parameter[]/n");
            return nullptr;
        }
        const int attribute = AM_paramAttributeFromName(nameParts[3]);
        if (attribute < 0)
            return nullptr;
        // The two middle parts together name the parameter and the fourth is the attribute: in
        // "Osc.Env.Time.x" the parameter is "Env Time" and the attribute name is "x".
        result = createParameterAccessor(modules, moduleCount, attribute, true, n);
    } else {
        AM_scriptPrint("woah, numStrings = %d\n", n);
        if (n < 3)
            return nullptr;
        // The third part is tried as an attribute first. Only when it is none does a three-part
        // name count as a split parameter name, so a second name part spelled like an attribute
        // needs the four-part form.
        const int attribute = AM_paramAttributeFromName(p3);
        if (attribute >= 0) {
            if (anyParameter) {
                auto* property = new AM_AnyParamProperty(paraMan, attribute, modules, moduleCount);
                property->resultType = isResultIntAttribute(attribute) ? 1 : 0;
                result = property;
            } else if (!anyModule) {
                result = createParameterAccessor(modules, moduleCount, attribute, false, n);
            }
        } else if (n == 3 && !anyParameter) {
            if (anyModule) {
                AM_scriptPrint("Cannot directly access parameters of Module[]/n");
                return nullptr;
            }
            result = createParameterAccessor(modules, moduleCount, AM_ParamAttr_Value, true, n);
        }
    }
    if (result)
        addAccessor(result);
    return result;
}

// Finds the parameters by probing numbered names in the first module and describes them by a base
// index, counts and strides, so that the names need not be searched again. It reads nameParts as
// the caller's splitName left it. Returns null when no parameter matches, and leaves linking the
// result to the caller.
AMM_ObjectAccessor* ParamKeyWords::createParameterAccessor(const int* modules, int moduleCount, int attribute,
                                                           bool subParameter, int partCount)
{
    static_cast<void>(partCount);
    const int first = modules[0];
    const char* p2 = nameParts[1];
    const char* p3 = nameParts[2];
    int paramCount = 0;
    int paramStride = 0;
    int subCount = 1;
    int subStride = 0;
    int base = -1;
    constexpr int kMaxProbe = 256;
    char name[96];

    if (subParameter) {
        AM_scriptPrint("%s must be subparametized\n", p2);
        // The parts are joined by a space, and each '@' becomes a number. For "Env@" and "Time@",
        // suppose "Env1 Time1" is at 10, "Env2 Time1" at 14 and "Env1 Time2" at 11: paramStride
        // becomes 4 and subStride 1. While one number runs, the other is held at 1.
        const bool indexedA = endsWithAt(p2);
        const bool indexedB = endsWithAt(p3);
        const Stem a(p2);
        const Stem b(p3);
        if (indexedA) {
            for (int k = 1; k <= kMaxProbe; ++k) {
                if (indexedB)
                    std::snprintf(name, sizeof name, "%s%d %s1", a.text, k, b.text);
                else
                    std::snprintf(name, sizeof name, "%s%d %s", a.text, k, b.text);
                const int index = paraMan->findParameterInModule(first, name);
                if (index < 0)
                    break;
                if (k == 2)
                    paramStride = index - base;
                if (k == 1)
                    base = index;
                paramCount = k;
            }
        }
        if (indexedB) {
            // The sub series has its own base, so that measuring its stride leaves the main one
            // alone. subCount starts from 0 here, so a series without a first member can be told
            // from the default of one.
            int subBase = -1;
            subCount = 0;
            for (int k = 1; k <= kMaxProbe; ++k) {
                if (indexedA)
                    std::snprintf(name, sizeof name, "%s1 %s%d", a.text, b.text, k);
                else
                    std::snprintf(name, sizeof name, "%s %s%d", a.text, b.text, k);
                const int index = paraMan->findParameterInModule(first, name);
                if (index < 0)
                    break;
                if (k == 2)
                    subStride = index - subBase;
                if (k == 1)
                    subBase = index;
                subCount = k;
            }
        }
        if (indexedA && indexedB)
            std::snprintf(name, sizeof name, "%s1 %s1", a.text, b.text);
        else if (indexedA)
            std::snprintf(name, sizeof name, "%s1 %s", a.text, b.text);
        else if (indexedB)
            std::snprintf(name, sizeof name, "%s %s1", a.text, b.text);
        else
            std::snprintf(name, sizeof name, "%s %s", a.text, b.text);
        // Looks up the first member again, because the loops above set base only when the first
        // part is indexed.
        base = paraMan->findParameterInModule(first, name);
        if (!indexedA)
            paramCount = base >= 0 ? 1 : 0;
        // An empty sub series cancels the whole match, which leads to the null return below.
        if (subCount == 0)
            paramCount = 0;
    } else if (endsWithAt(p2)) {
        AM_scriptPrint("found Object Param Array: %s\n", p2);
        const Stem stem(p2);
        // With "Level1" at 40, "Level2" at 43 and "Level3" at 46, base is 40, the stride 3 and the
        // count 3. The stride comes from the first two members only, so the rest must lie at the
        // same distance. The first missing number ends the series, and so does the limit of
        // kMaxProbe.
        for (int k = 1; k <= kMaxProbe; ++k) {
            std::snprintf(name, sizeof name, "%s%d", stem.text, k);
            const int index = paraMan->findParameterInModule(first, name);
            if (index < 0)
                break;
            if (k == 2)
                paramStride = index - base;
            if (k == 1)
                base = index;
            paramCount = k;
        }
    } else {
        base = paraMan->findParameterInModule(first, p2);
        paramCount = base >= 0 ? 1 : 0;
    }
    const AM_ParameterInfo* baseInfo = base >= 0 ? paraMan->getParameterInfo(base) : nullptr;
    if (paramCount == 0 || !baseInfo)
        return nullptr;

    AM_scriptPrint("found %d x %s, striding %d [%d x %d], in %d * %s\n", paramCount, p2, paramStride, subCount,
                   subStride, moduleCount, nameParts[0]);
    auto* property = new AM_ParamProperty(paraMan, attribute, false);
    property->moduleCount = moduleCount;
    property->paramCount = paramCount;
    property->paramStride = paramStride;
    property->subCount = subCount;
    property->subStride = subStride;
    property->baseRecords[0] = base;
    // longName may fill its array without a terminator, so the copy has one extra byte for it.
    char baseName[sizeof baseInfo->longName + 1];
    std::memcpy(baseName, baseInfo->longName, sizeof baseInfo->longName);
    baseName[sizeof baseInfo->longName] = 0;
    // The other modules are searched for the base parameter's long name only, and they share the
    // counts and strides measured in the first module. The result is stored unchecked, so a module
    // without that parameter gets the lookup's negative value as its record.
    for (int k = 1; k < moduleCount && k < AM_ParamProperty::kMaxModules; ++k)
        property->baseRecords[k] = paraMan->findParameterInModule(modules[k], baseName);
    const bool intBase =
        baseInfo->baseType() == k_integer || baseInfo->baseType() == k_parameterReference;
    property->resultType = isResultIntAttribute(attribute) || intBase ? 1 : 0;
    return property;
}

// The first matching module creates the method object, which is then pointed at all the modules
// found. As with createObject, the list owns the result. Null is returned for a name without a
// dot, for an unknown module, or when the module offers no such method.
AM_AudioObjectMethod* ParamKeyWords::addModuleMethod(const char* name)
{
    if (!name || !paraMan)
        return nullptr;
    const int n = splitName(name);
    if (n < 2)
        return nullptr;
    int modules[AM_AudioObjectMethod::kMaxTargets] = {};
    int moduleCount = 0;
    if (endsWithAt(nameParts[0])) {
        AM_scriptPrint("found Object Array: %s\n", name);
        moduleCount = collectNumberedModules(Stem(nameParts[0]).text, modules);
    } else {
        const int module = paraMan->findModule(nameParts[0]);
        if (module >= 0)
            modules[moduleCount++] = module;
    }
    if (moduleCount == 0)
        return nullptr;
    AM_AudioObject* first = moduleAt(modules[0]);
    if (!first)
        return nullptr;
    const char* names[kNameParts] = {};
    // The module part is left out: for "Osc.a.b" the module gets the names "a" and "b" and a count
    // of 2. The pointers refer to nameParts and hold only until the next split.
    for (int k = 1; k < n; ++k)
        names[k - 1] = nameParts[k];
    AM_AudioObjectMethod* method = first->createScriptMethod(names, n - 1);
    if (!method)
        return nullptr;
    // Drops any targets set during creation, so that the first module is not entered twice.
    method->targetCount = 0;
    for (int k = 0; k < moduleCount; ++k) {
        AM_AudioObject* module = moduleAt(modules[k]);
        if (!module)
            continue;
        AM_scriptPrint("Adding to AM_AudioObjectMethod: '%s'\n", module->getName());
        method->targets[method->targetCount++] = module;
    }
    addAccessor(method);
    return method;
}

// Accepts "Parameter12" as the direct table index 12, whatever the module, and sets numbered.
// Anything else, including "Parameter" without digits or with text after them, is searched by name
// in the module. A number without a parameter behind it gives -1.
int ParamKeyWords::lookUpParameter(int module, const char* name, bool* numbered)
{
    *numbered = false;
    if (std::strncmp(name, "Parameter", 9) == 0 && name[9] >= '0' && name[9] <= '9') {
        long long n = 0;
        const char* p = name + 9;
        // The limit stops reading after nine significant digits, so the value is at most 999999999
        // and fits an int. Leftover digits make the end test below fail, and the text is then
        // treated as an ordinary name.
        while (*p >= '0' && *p <= '9' && n < 100000000)
            n = n * 10 + (*p++ - '0');
        if (*p == 0) {
            *numbered = true;
            return paraMan->getParameterInfo(static_cast<int>(n)) ? static_cast<int>(n) : -1;
        }
    }
    return paraMan->findParameterInModule(module, name);
}

// Returns false for null arguments, for an unusable "ParameterN" number and for an unknown
// Modulator name. Other names that nothing here answers read as 1 and count as success, so true
// does not prove that the property exists.
bool ParamKeyWords::readProperty(const char* name, float* out)
{
    if (!name || !out || !paraMan)
        return false;
    const int n = splitName(name);
    // These pointers share the storage of nameParts, so the property owner called with them must
    // not cause another split while it still reads them.
    const char* parts[kNameParts];
    for (int k = 0; k < kNameParts; ++k)
        parts[k] = nameParts[k];
    const int module = paraMan->findModule(nameParts[0]);
    if (module >= 0) {
        AM_AudioObject* object = moduleAt(module);
        if (std::strcmp(nameParts[1], "id") == 0) {
            *out = static_cast<float>(module);
            return true;
        }
        if (std::strcmp(nameParts[1], "NumParameters") == 0) {
            *out = object ? static_cast<float>(object->getNumParameters(false)) : 0.0f;
            return true;
        }
        bool numbered = false;
        const int index = lookUpParameter(module, nameParts[1], &numbered);
        // Index 0 is refused only in the numbered form; a parameter found by name may have index 0
        // and still be read.
        if (numbered && (index == 0 || index < 0))
            return false;
        AM_ParameterInfo* info = index >= 0 ? paraMan->getParameterInfo(index) : nullptr;
        if (!info) {
            AM_scriptPrint("Couldn't find ParameterID\n");
        } else if (n == 2) {
            switch (info->baseType()) {
            case k_integer:
            case k_continuous:
            case k_xyCoordinate:
            case k_parameterReference:
                *out = paraMan->getParameterValue(index, false);
                return true;
            case k_complex:
                if (AM_ScriptPropertyOwner* owner = scriptOwner(object))
                    owner->getScriptProperty(info->localIndex, parts, n, out);
                return true;
            default:
                *out = 0.0f;
                return true;
            }
        } else {
            const char* attribute = nameParts[2];
            if (std::strcmp(attribute, "id") == 0) {
                *out = static_cast<float>(index);
                return true;
            }
            if (std::strcmp(attribute, "type") == 0) {
                *out = static_cast<float>(info->type);
                return true;
            }
            if (info->baseType() == k_complex) {
                AM_ScriptPropertyOwner* owner = scriptOwner(object);
                if (owner && owner->getScriptProperty(info->localIndex, parts, n, out))
                    return true;
            } else if (std::strcmp(attribute, "min") == 0) {
                *out = info->minValue;
                return true;
            } else if (std::strcmp(attribute, "max") == 0) {
                *out = info->maxValue;
                return true;
            } else if (std::strcmp(attribute, "isModSource") == 0) {
                *out = (info->flags & AM_ParamFlag_ModSelector) && !(info->flags & AM_ParamFlag_DefaultFirstValue)
                           ? 1.0f
                           : 0.0f;
                return true;
            }
        }
    }
    if (std::strcmp(nameParts[0], "Modulator") == 0) {
        const int count = paraMan->getModSourceTableSize();
        if (std::strcmp(nameParts[1], "count") == 0) {
            *out = static_cast<float>(count);
            return true;
        }
        const AM_ModSourceInfo* table = paraMan->getModSourceTable();
        for (int k = 0; table && k < count && n == 2; ++k) {
            // The comparison is limited to the size of the table's name field, so a name that
            // fills it without a terminator still matches. The value read is the position in the
            // table.
            if (std::strncmp(table[k].name, nameParts[1], sizeof table[k].name) == 0) {
                *out = static_cast<float>(k);
                return true;
            }
        }
        AM_scriptPrint("ERROR: No Modulator with that name: %s\n", nameParts[1]);
        return false;
    }
    *out = 1.0f;
    return true;
}

// True does not mean that a value was stored: an unknown module, a parameter that is not found and
// a failed complex write also return true. False is kept for null arguments, for "Parameter0" and
// for a two-part name whose type takes no number.
bool ParamKeyWords::writeProperty(const char* name, float value)
{
    if (!name || !paraMan)
        return false;
    const int n = splitName(name);
    const char* parts[kNameParts];
    for (int k = 0; k < kNameParts; ++k)
        parts[k] = nameParts[k];
    const int module = paraMan->findModule(nameParts[0]);
    if (module < 0)
        return true;
    bool numbered = false;
    const int index = lookUpParameter(module, nameParts[1], &numbered);
    if (numbered && index == 0)
        return false;
    // Unlike in readProperty, index 0 counts as not found, so record 0 cannot be written by name
    // either.
    AM_ParameterInfo* info = index > 0 ? paraMan->getParameterInfo(index) : nullptr;
    if (!info) {
        AM_scriptPrint("ERROR: Can't find writable Parameter %s in Module %s\n", nameParts[1], nameParts[0]);
        return true;
    }
    if (n == 2) {
        float v = value;
        switch (info->baseType()) {
        case k_continuous:
        case k_xyCoordinate:
        case k_parameterReference:
            break;
        case k_integer:
            // Cuts toward zero instead of rounding: 2.9 becomes 2 and -2.9 becomes -2.
            v = std::trunc(value);
            break;
        default:
            AM_scriptPrint("ERROR: Can't write numerical value to  %s.%s\n", nameParts[0], nameParts[1]);
            return false;
        }
        info->flags &= ~static_cast<uint32_t>(AM_ParamFlag_TransientMark);
        paraMan->setParam(index, v, 44100.0f, true);
        // A script's value reaches the adapters as a state line's does.
        if (AM_AudioMan* engine = paraMan->getAudioMan())
            engine->callHostCallback(AM_HostNotify_ParameterChanged, index);
        return true;
    }
    // With more than two parts only complex parameters can be written. For other types the call
    // changes nothing and still returns true.
    if (info->baseType() == k_complex) {
        AM_ScriptPropertyOwner* owner = scriptOwner(moduleAt(module));
        if (owner && owner->setScriptProperty(info->localIndex, parts, n, value))
            info->flags &= ~static_cast<uint32_t>(AM_ParamFlag_TransientMark);
        else
            AM_scriptPrint("ERROR: Can't write to %s.%s.%s\n", nameParts[0], nameParts[1], nameParts[2]);
    }
    return true;
}

// Needs at least three parts, as in "Module.Parameter.method", and a complex parameter whose
// module implements the script interface. Returns 1 only when the module accepts the call,
// otherwise 0.
int ParamKeyWords::callMethod(const char* name, float a, float b, float c)
{
    if (!name || !paraMan)
        return 0;
    const int n = splitName(name);
    if (n == 1)
        return 0;
    const char* parts[kNameParts];
    for (int k = 0; k < kNameParts; ++k)
        parts[k] = nameParts[k];
    const int module = paraMan->findModule(nameParts[0]);
    if (module < 0 || n < 3)
        return 0;
    bool numbered = false;
    const int index = lookUpParameter(module, nameParts[1], &numbered);
    AM_ParameterInfo* info = index > 0 ? paraMan->getParameterInfo(index) : nullptr;
    if (!info) {
        AM_scriptPrint("ERROR: Can't find method for %s in Module %s\n", nameParts[1], nameParts[0]);
        return 0;
    }
    if (info->baseType() == k_complex) {
        const float values[3] = {a, b, c};
        AM_ScriptPropertyOwner* owner = scriptOwner(moduleAt(module));
        if (owner && owner->callScriptMethod(info->localIndex, parts, n, values)) {
            // A successful call clears the transient mark, just as a successful write does; a
            // refused call leaves the flags alone.
            info->flags &= ~static_cast<uint32_t>(AM_ParamFlag_TransientMark);
            return 1;
        }
    }
    AM_scriptPrint("ERROR: No method for %s.%s.%s\n", nameParts[0], nameParts[1], nameParts[2]);
    AM_scriptPrint("ERROR: No method for %s.%s\n", nameParts[0], nameParts[1]);
    return 0;
}
