/*
 * Lets scripts read and write parameters, module attributes and engine counts through indexed
 * names. A parameter or module call first turns the script's current index values into a global
 * parameter index or a module pointer, and a parameter index then goes to the shared attribute
 * access, which looks its record up again. A failed resolution travels as -1 or null, so the
 * callers need only one test before giving up. The integer setters of the parameter properties go
 * through the float ones, which keeps the attribute check and the resolution in one place.
 */
#include "AudioModulesFrame/AMM_ParamProperty.h"

#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_AudioObject.h"
#include "AudioModulesFrame/AM_ParaMan.h"
#include "AudioModulesFrame/AM_ScriptMachine.h"
#include "foundation/AM_Debug.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Float to int truncating toward zero; NaN gives 0 and values outside the int range the nearest limit.
int truncateToInt(float v)
{
    // NaN is the one value unequal to itself. It would fail both range tests below and reach the
    // cast, whose result is undefined for it.
    if (!(v == v))
        return 0;
    // The literal rounds to 2147483648.0f, because a float cannot hold 2147483647. The largest
    // float that gets past this test is 2147483520, which fits an int.
    if (v >= 2147483647.0f)
        return 2147483647;
    if (v <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

// A terminated copy of a fixed-size name field.
template <size_t N> struct NameCopy {
    // One byte more than the field, since a name that fills all N bytes carries no terminator of
    // its own and could not be printed with %s.
    char text[N + 1];
    explicit NameCopy(const char (&field)[N])
    {
        std::memcpy(text, field, N);
        text[N] = 0;
    }
};

int engineModuleCount(AM_ParaMan* paraMan)
{
    AM_AudioMan* engine = paraMan ? paraMan->getAudioMan() : nullptr;
    return engine ? engine->getNumModules() : 0;
}

// Shared by the module and parameter properties: the module that index value c selects.
AM_AudioObject* resolveListModule(AM_ParaMan* paraMan, const int* modules, int count, int c)
{
    if (count <= 0)
        return nullptr;
    // A first entry of -1 opens the list to the whole engine, and c is then a module index counted
    // from 0.
    if (modules[0] == -1) {
        if (c >= 0 && c < engineModuleCount(paraMan))
            return AM_scriptModuleAt(paraMan, c);
        return nullptr;
    }
    // Listed modules count from 1, with 0 as a second way to say the first. With three entries, c
    // = 0 and c = 1 both take modules[0], c = 3 takes modules[2] and c = 4 gives null.
    if (c >= 0 && c <= count)
        return AM_scriptModuleAt(paraMan, modules[std::max(c - 1, 0)]);
    return nullptr;
}

} // namespace

// The result is the position in names plus one and must equal the AM_ParamAttribute value: "min"
// sits at position 2 and gives 3, AM_ParamAttr_Min. Keep the array and the enum in the same order.
// The plain value has no name here, so 0 is never returned.
int AM_paramAttributeFromName(const char* name)
{
    static const char* const names[] = {"type", "id", "min", "max", "moduleID", "modSource"};
    if (!name)
        return -1;
    for (int k = 0; k < 6; ++k)
        if (std::strcmp(name, names[k]) == 0)
            return k + 1;
    return -1;
}

AM_AudioObject* AM_scriptModuleAt(AM_ParaMan* paraMan, int index)
{
    if (!paraMan || index < 0)
        return nullptr;
    // The table answers only once it exists and the index lies inside it. Any other index falls
    // through to the tree search instead of failing here.
    if (AM_AudioMan* engine = paraMan->getAudioMan())
        if (AM_ProcessInfo* info = engine->getProcessInfo())
            if (info->modulePointers && index < info->moduleCount)
                return info->modulePointers[index];
    // Climbs to the parent where there is one, otherwise steps to the previous sibling, and stops
    // at a node that has neither. The search can then start at the front of the topmost level,
    // wherever the manager hangs in the tree.
    AM_Tree* root = paraMan;
    for (;;) {
        if (AM_Tree* up = root->getParent())
            root = up;
        else if (AM_Tree* before = root->getPrevSibling())
            root = before;
        else
            break;
    }
    // The cast is not checked at run time, so the topmost node has to be an AM_AudioObject.
    return static_cast<AM_AudioObject*>(root)->findByIndex(index);
}

// ---------------------------------------------------------------------------------------------------------------

int AM_ParameterAttributeAccess::readInt(AM_ParaMan* paraMan, int index, int attribute)
{
    const AM_ParameterInfo* info = paraMan ? paraMan->getParameterInfo(index) : nullptr;
    if (!info)
        return 0;
    switch (attribute) {
    case AM_ParamAttr_Type:
        return info->type;
    case AM_ParamAttr_Id:
        return index;
    case AM_ParamAttr_ModuleId:
        return info->moduleIndex;
    case AM_ParamAttr_ModSource:
        return info->baseType() == k_integer && (info->flags & AM_ParamFlag_ModSelector) &&
                       !(info->flags & (AM_ParamFlag_DefaultFirstValue | AM_ParamFlag_DefaultFirstMarked))
                   ? 1
                   : 0;
    // These attributes are floats at heart, so they are read as such and cut toward zero: 0.99
    // reads as 0 and -1.7 as -1.
    case AM_ParamAttr_Value:
    case AM_ParamAttr_Min:
    case AM_ParamAttr_Max:
        return truncateToInt(readFloat(paraMan, index, attribute));
    default:
        return 0;
    }
}

float AM_ParameterAttributeAccess::readFloat(AM_ParaMan* paraMan, int index, int attribute)
{
    const AM_ParameterInfo* info = paraMan ? paraMan->getParameterInfo(index) : nullptr;
    if (!info)
        return 0.0f;
    switch (attribute) {
    case AM_ParamAttr_Value:
        return paraMan->getParameterValue(index, false);
    case AM_ParamAttr_Min:
        return info->minValue;
    case AM_ParamAttr_Max:
        return info->maxValue;
    case AM_ParamAttr_Type:
    case AM_ParamAttr_Id:
    case AM_ParamAttr_ModuleId:
    case AM_ParamAttr_ModSource:
        // readInt and readFloat hand attributes to each other. This ends only because the two sets
        // of delegated attributes do not overlap, so a new attribute must be answered directly in
        // one of them.
        return static_cast<float>(readInt(paraMan, index, attribute));
    default:
        return 0.0f;
    }
}

bool AM_ParameterAttributeAccess::write(AM_ParaMan* paraMan, int index, int attribute, float value, bool log)
{
    if (attribute != AM_ParamAttr_Value)
        return false;
    const AM_ParameterInfo* info = paraMan ? paraMan->getParameterInfo(index) : nullptr;
    if (!info)
        return false;
    if (info->baseType() == k_meter || info->baseType() == k_complex ||
        (info->flags & (AM_ParamFlag_ModulePresetOnly | AM_ParamFlag_NoState)))
        return false;
    if (log) {
        NameCopy longName(info->longName);
        // Printed before the value is set, so the line shows the requested number and not what
        // setParam makes of it.
        AM_scriptPrint("setting Parameter %d (%s) to %.2f\n", index, longName.text, static_cast<double>(value));
    }
    paraMan->setParam(index, value, 44100.0f, true);
    // A script's value reaches the adapters as a state line's does.
    if (AM_AudioMan* engine = paraMan->getAudioMan())
        engine->callHostCallback(AM_HostNotify_ParameterChanged, index);
    // True means the value went to setParam. Without an engine only the notification is skipped.
    return true;
}

// ---------------------------------------------------------------------------------------------------------------

AM_ParamProperty::AM_ParamProperty(AM_ParaMan* owner, int attr, bool globalMode)
    : global(globalMode), attribute(attr), paraMan(owner)
{
}

// Adds up base + p * paramStride + s * subStride for the chosen module, parameter and
// sub-parameter. With base 40, paramStride 5, subStride 2, p = 2 and s = 1 the record is 40 + 10 +
// 2 = 52.
int AM_ParamProperty::chooseRecord()
{
    const int count = paraMan ? paraMan->getParameterCount() : 0;
    if (global) {
        const int k = indexValues[1];
        return k >= 0 && k < count ? k : -1;
    }
    // A part with fewer than two choices ignores its index. Otherwise the index counts from 1 and
    // anything below 1 means the first: for n = 3, 0 and 1 give 0, 3 gives 2, and 4 gives -1.
    auto pick = [this](int n, int part, const char* message) {
        if (n < 2)
            return 0;
        const int v = indexValues[part];
        AM_STD::debugPrint(message, v);
        const int k = v <= 0 ? 0 : v - 1;
        return k < n ? k : -1;
    };
    const int m = pick(moduleCount, 0, "ModuleIndex %d!\n");
    const int p = pick(paramCount, 1, "ParamIndex %d!\n");
    const int s = pick(subCount, 2, "SubParamIndex %d!\n");
    // moduleCount is a public field that nothing here limits, so m is also held against the size
    // of baseRecords.
    if (m < 0 || p < 0 || s < 0 || m >= kMaxModules)
        return -1;
    const int base = baseRecords[m];
    if (base < 0)
        return -1;
    // Computed in 64 bits so that large strides cannot wrap before the range check below narrows
    // the result.
    const long long record = static_cast<long long>(base) + static_cast<long long>(p) * paramStride +
                             static_cast<long long>(s) * subStride;
    return record >= 0 && record < count ? static_cast<int>(record) : -1;
}

int AM_ParamProperty::callInt()
{
    const int record = chooseRecord();
    return record < 0 ? 0 : AM_ParameterAttributeAccess::readInt(paraMan, record, attribute);
}

float AM_ParamProperty::callFloat()
{
    const int record = chooseRecord();
    return record < 0 ? 0.0f : AM_ParameterAttributeAccess::readFloat(paraMan, record, attribute);
}

void AM_ParamProperty::setInt(int value) { setFloat(static_cast<float>(value)); }

void AM_ParamProperty::setFloat(float value)
{
    // Leaving before chooseRecord also avoids its debug output for attributes that write would
    // refuse anyway.
    if (attribute != AM_ParamAttr_Value)
        return;
    const int record = chooseRecord();
    if (record >= 0)
        AM_ParameterAttributeAccess::write(paraMan, record, attribute, value, true);
}

// ---------------------------------------------------------------------------------------------------------------

AM_AnyParamProperty::AM_AnyParamProperty(AM_ParaMan* owner, int attr, const int* list, int count)
    : attribute(attr), paraMan(owner)
{
    // The clamp keeps the copy inside the fixed array. A negative count gives an empty list, which
    // resolves to no module, and list is then not touched.
    moduleCount = std::clamp(count, 0, kMaxModules);
    for (int k = 0; k < moduleCount; ++k)
        modules[k] = list[k];
}

int AM_AnyParamProperty::resolveParameter()
{
    // A module found here implies a non-null paraMan, because AM_scriptModuleAt gives null without
    // one. The unguarded use of paraMan below depends on that.
    AM_AudioObject* module = resolveListModule(paraMan, modules, moduleCount, indexValues[0]);
    if (!module)
        return -1;
    const int p = indexValues[1];
    const int own = module->getNumParameters(false);
    if (p < 0 || p >= own)
        return -1;
    // A module's parameters form one run in the global table, so a first index of 120 and p = 3
    // give 123. Here p counts from 0, unlike the index into a module list.
    const int index = module->getFirstParameterIndex() + p;
    const AM_ParameterInfo* info = paraMan->getParameterInfo(index);
    if (!info)
        return -1;
    NameCopy longName(info->longName);
    AM_scriptPrint("Module '%s' has %d Params, %d is '%s'\n", module->getName(), own, p, longName.text);
    return index;
}

int AM_AnyParamProperty::callInt()
{
    const int index = resolveParameter();
    return index < 0 ? 0 : AM_ParameterAttributeAccess::readInt(paraMan, index, attribute);
}

float AM_AnyParamProperty::callFloat()
{
    const int index = resolveParameter();
    return index < 0 ? 0.0f : AM_ParameterAttributeAccess::readFloat(paraMan, index, attribute);
}

void AM_AnyParamProperty::setInt(int value) { setFloat(static_cast<float>(value)); }

void AM_AnyParamProperty::setFloat(float value)
{
    if (attribute != AM_ParamAttr_Value)
        return;
    const int index = resolveParameter();
    // Logging is off because resolveParameter has already printed the module and parameter.
    if (index >= 0)
        AM_ParameterAttributeAccess::write(paraMan, index, attribute, value, false);
}

// ---------------------------------------------------------------------------------------------------------------

AM_AnyModuleProperty::AM_AnyModuleProperty(AM_ParaMan* owner, int k, const int* list, int count)
    : kind(k), paraMan(owner)
{
    resultType = 1;
    moduleCount = std::clamp(count, 0, kMaxModules);
    for (int j = 0; j < moduleCount; ++j)
        modules[j] = list[j];
}

AM_AudioObject* AM_AnyModuleProperty::resolveModule()
{
    return resolveListModule(paraMan, modules, moduleCount, indexValues[0]);
}

int AM_AnyModuleProperty::callInt()
{
    AM_AudioObject* module = resolveModule();
    if (!module) {
        AM_scriptPrint("NO MODULE FOUND! %d\n", static_cast<int>(indexValues[0]));
        return 0;
    }
    switch (kind) {
    case Active:
        return module->isActive(-1) ? 1 : 0;
    case ModuleIndex:
        return module->getModuleIndex();
    case ParameterCount:
        return module->getNumParameters(false);
    default:
        return 0;
    }
}

float AM_AnyModuleProperty::callFloat() { return static_cast<float>(callInt()); }

// ---------------------------------------------------------------------------------------------------------------

AM_GlobalProperty::AM_GlobalProperty(AM_AudioMan* owner, int k) : kind(k), engine(owner) { resultType = 1; }

int AM_GlobalProperty::callInt()
{
    if (!engine)
        return 0;
    switch (kind) {
    case NumModules:
        return engine->getNumModules();
    case NumParameters:
        // False asks for the engine's internal parameters and not just the published ones.
        return engine->getNumParameters(false);
    default:
        return 0;
    }
}

float AM_GlobalProperty::callFloat() { return static_cast<float>(callInt()); }
