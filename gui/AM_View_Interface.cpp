// The parameter half of AM_View_Interface: engine queries, the module table, the listener table and its fan-out,
// parameter look-up by name, value texts, modulation usage, meta parameters and pages.

#include "gui/AM_View_Interface.h"

#include "AM_Files/AM_PresetList.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_STD_Text.h"
#include "gui/AM_ControlPort.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewControlHost.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_InterfaceState.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// findParameter's process-wide search hint: the module position where the last look-up matched. Only a hint,
// but editors of several instances may look up at once: atomic, so that is no data race.
std::atomic<int> findParameterStartModule{0};

// Truncation toward zero that is defined for every float (NaN gives 0; the int range is clamped).
int truncateToInt(float value)
{
    // Converting NaN, an infinity or an out-of-range float to int is undefined in C++, so these
    // cases are answered before the cast at the end is reached.
    if (!std::isfinite(value))
        return std::isnan(value) ? 0 : (value > 0.0f ? INT32_MAX : INT32_MIN);
    // 2147483520 is the largest float below 2^31. It and everything above it gives INT32_MAX, so
    // the cast sees only values that fit.
    if (value >= 2147483520.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int>(value);
}

} // namespace

// ---- Shared text helpers ----

bool AM_ViewText::fieldEquals(const char* field, int fieldSize, const char* text)
{
    // A null on either side counts as different, even null against null, so a look-up with a null
    // name finds nothing.
    if (field == nullptr || text == nullptr)
        return false;
    int i = 0;
    // Stops at the first difference, so text is not read past its terminator: when text ends
    // before the field does, the zero differs from the field's character and the answer is false.
    for (; i < fieldSize; ++i) {
        if (field[i] != text[i])
            return false;
        if (field[i] == 0)
            return true;
    }
    return text[i] == 0; // the field filled its whole size: the text must end there too
}

void AM_ViewText::copy(char* out, int capacity, const char* text)
{
    // Without room for even a terminator nothing is written, and out stays as it was.
    if (out == nullptr || capacity < 1)
        return;
    int n = 0;
    if (text != nullptr) {
        // Stops at capacity - 1 to keep one byte for the terminator. After the loop text[n] is
        // zero only when the whole text fitted, which is how the next test recognises a cut.
        while (n < capacity - 1 && text[n] != 0)
            ++n;
        // Never leave half a UTF-8 sequence at the end of a cut text.
        if (text[n] != 0) {
            // Steps back from the cut over continuation bytes to the byte that leads the
            // character. With capacity 3, the bytes 61 C3 A9 give n = 2; A9 is a continuation
            // byte, so start moves to C3, n becomes 1 and the result is "a". If the cut already
            // falls between two characters, start stays at n and nothing more is dropped.
            int start = n;
            while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
                --start;
            if (start < n && (static_cast<unsigned char>(text[start]) & 0xC0) == 0xC0)
                n = start;
        }
        std::memcpy(out, text, static_cast<size_t>(n));
    }
    // A null text arrives here with n = 0 and so yields an empty string.
    out[n] = 0;
}

// Copies text, then cuts it at its first '/' unless that slash lies among the last keepWithinLast
// characters, and returns the resulting length. With keepWithinLast 1, "Osc/Wave" (length 8, slash
// at 3, 3 < 7) becomes "Osc", while "Osc/" (length 4, 3 < 3 fails) stays whole.
int AM_ViewText::cutAtSlash(char* out, int capacity, const char* text, int keepWithinLast)
{
    copy(out, capacity, text);
    const int length = AM_STD::Strlen(out);
    // Only the first slash decides: the loop ends there whether or not it cut. The length is that
    // of the copy, so a text shortened by capacity is judged by what is left of it.
    for (int i = 0; i < length; ++i) {
        if (out[i] == '/') {
            if (i < length - keepWithinLast)
                out[i] = 0;
            break;
        }
    }
    return AM_STD::Strlen(out);
}

// ---- Construction ----

AM_View_Interface::AM_View_Interface() : state(std::make_unique<State>()) {}

AM_View_Interface::~AM_View_Interface()
{
    // This frees the slot array but not the ports it points to, which belong to their controls.
    delete[] listeners;
    delete presetLists;
    delete[] valueNames;
    delete[] firstParameterOfModule;
    delete[] moduleTable;
    delete[] selectedModuleName;
}

void AM_View_Interface::resizeEditor(int width, int height)
{
    static_cast<void>(width);
    static_cast<void>(height);
}

void AM_View_Interface::unexpectedCall()
{
    AM_STD::debugPrint("WTF?!?\n");
}

AM_ViewMan* AM_View_Interface::getViewMan()
{
    return viewMan;
}

AM_AudioMan* AM_View_Interface::getAudioMan()
{
    // With no engine the parameter and module counts are 0, so the base class on its own attaches
    // with empty tables and every query gives its empty answer.
    return nullptr;
}

void AM_View_Interface::setModuleTable(const AM_ModuleInfo* entries, int count)
{
    // The old table goes first, so entry pointers handed out by the getModuleInfo functions end
    // here. A null or empty input leaves no table at all.
    delete[] moduleTable;
    moduleTable = nullptr;
    moduleCount = 0;
    if (entries == nullptr || count <= 0)
        return;
    moduleTable = new AM_ViewModuleInfo[static_cast<size_t>(count)];
    for (int i = 0; i < count; ++i) {
        AM_ViewModuleInfo& entry = moduleTable[i];
        AM_ViewText::copy(entry.shortName, sizeof entry.shortName, entries[i].shortName);
        AM_ViewText::copy(entry.longName, sizeof entry.longName, entries[i].longName);
        entry.moduleIndex = entries[i].moduleIndex;
        // The editor's flags start with the mark alone; nothing is taken from the engine's entry
        // for this word.
        entry.flags = AM_ViewModule_Marked;
    }
    moduleCount = count;
}

void AM_View_Interface::setHostIndexMap(const int32_t* map, int count)
{
    // The map is kept by pointer, not copied, so it has to outlive its use in parameterChanged. A
    // count of zero or less drops it, which makes host-numbered changes ignored.
    hostIndexMap = count > 0 ? map : nullptr;
    hostIndexMapCount = hostIndexMap ? count : 0;
}

void AM_View_Interface::setPresetExtension(const char* extension)
{
    AM_ViewText::copy(presetExtension, sizeof presetExtension, extension);
}

void AM_View_Interface::attach(AM_ViewMan* manager)
{
    viewMan = manager;

    // Attaching again starts with an empty listener table, so ports entered earlier must be
    // registered anew.
    delete[] listeners;
    listeners = nullptr;
    listenerParameterCount = 0;
    const int n = getNumParameters(false);
    if (n > 0) {
        // The trailing parentheses set every slot to null, and null is what registerListener and
        // the fan-out take for a free slot.
        listeners = new AM_ControlPort*[static_cast<size_t>(n) * kListenersPerParameter]();
        listenerParameterCount = n;
    }

    delete[] firstParameterOfModule;
    firstParameterOfModule = nullptr;
    firstParameterCount = 0;
    metaParameterCount = 0;
    const int modules = getNumModules();
    if (modules > 0) {
        // Zero-filled, so a module that owns no parameter starts its search at parameter 0 instead
        // of at an undefined index.
        firstParameterOfModule = new int32_t[static_cast<size_t>(modules)]();
        firstParameterCount = modules;
    }
    // Runs from the last parameter to the first so that the lowest index is written last and
    // stays: for a module owning parameters 10 to 14 the entry ends as 10.
    for (int i = n - 1; i >= 0; --i) {
        const AM_ParameterInfo* record = getParameterInfo(i, false);
        if (record == nullptr)
            continue;
        if (record->moduleIndex >= 0 && record->moduleIndex < firstParameterCount)
            firstParameterOfModule[record->moduleIndex] = i;
        if (record->baseType() == k_xyCoordinate)
            ++metaParameterCount;
    }

    // The look-ups from here on need the module table to be filled already, because findParameter
    // resolves "PCore" through it. With an empty table none of these parameters is found.
    metaTargetCount = 0;
    if (metaParameterCount > 0) {
        char name[16];
        // Probes "MT11", "MT12" and so on and stops at the first name that is missing, so the
        // count covers an unbroken run. The slots of the first meta parameter set the number for
        // all of them.
        for (int t = 1; t <= kMaxMetaTargets; ++t) {
            AM_STD::sprintf(name, sizeof name, "MT1%d", t);
            if (findParameter("PCore", name) == nullptr)
                break;
            metaTargetCount = t;
        }
    }

    // An absent parameter is stored as -1. parameterChanged turns negative indices away, so such
    // an entry can't match a change by accident.
    auto indexOf = [this](const char* name) {
        const AM_ParameterInfo* record = findParameter("PCore", name);
        return record ? record->index : -1;
    };
    modUsageParameter[0] = indexOf("ModU1");
    modUsageParameter[1] = indexOf("ModU2");
    ledParameter = indexOf("LED");
    pageParameter = indexOf("PAGE");
    pagesOnParameter = indexOf("PagesOn");
    AM_STD::debugPrint("LEDParam %d", ledParameter);
    AM_STD::debugPrint("PAGEParam %d", pageParameter);
    AM_STD::debugPrint("PagesOn %d", pagesOnParameter);
}

// ---- Engine queries ----

int AM_View_Interface::getNumParameters(bool published)
{
    AM_AudioMan* engine = getAudioMan();
    if (engine == nullptr) {
        AM_STD::debugPrint("AM_View_Interface::getNumParameters() failed...\n");
        return 0;
    }
    return engine->getNumParameters(published);
}

AM_ParameterInfo* AM_View_Interface::getParameterInfo(int index, bool published)
{
    AM_AudioMan* engine = getAudioMan();
    // The index is checked against the count of the same numbering it belongs to, internal or
    // published, since the two counts may differ.
    if (engine == nullptr || index < 0 || index >= engine->getNumParameters(published))
        return nullptr;
    return engine->getParameterInfo(index, published);
}

int AM_View_Interface::getNumModules()
{
    AM_AudioMan* engine = getAudioMan();
    return engine ? engine->getNumModules() : 0;
}

// ---- Module table ----

AM_ViewModuleInfo* AM_View_Interface::getModuleInfo(const char* shortName)
{
    for (int i = 0; i < moduleCount; ++i)
        if (AM_ViewText::fieldEquals(moduleTable[i].shortName, sizeof moduleTable[i].shortName, shortName))
            return &moduleTable[i];
    return nullptr;
}

AM_ViewModuleInfo* AM_View_Interface::getModuleInfoByID(int moduleIndex)
{
    // Quick path for a table whose entry at position i describes module i. The scan below serves
    // tables in another order, or with gaps.
    if (moduleIndex >= 0 && moduleIndex < moduleCount && moduleTable[moduleIndex].moduleIndex == moduleIndex)
        return &moduleTable[moduleIndex];
    for (int i = 0; i < moduleCount; ++i)
        if (moduleTable[i].moduleIndex == moduleIndex)
            return &moduleTable[i];
    return nullptr;
}

AM_ViewModuleInfo* AM_View_Interface::getModuleInfoL(const char* longName)
{
    if (longName == nullptr)
        return nullptr;
    char cut[64];
    // Lets a name with a suffix after a slash find its module. A single slash at the very end
    // counts as part of the name and is kept.
    AM_ViewText::cutAtSlash(cut, sizeof cut, longName, 1);
    for (int i = 0; i < moduleCount; ++i)
        if (AM_ViewText::fieldEquals(moduleTable[i].longName, sizeof moduleTable[i].longName, cut))
            return &moduleTable[i];
    return nullptr;
}

AM_ViewModuleInfo* AM_View_Interface::setModuleMark(const char* shortName, bool on)
{
    AM_ViewModuleInfo* entry = getModuleInfo(shortName);
    // Changes the mark bit alone, so the menu group in the low byte survives. An unknown module
    // changes nothing and null is returned.
    if (entry != nullptr)
        entry->flags = on ? (entry->flags | AM_ViewModule_Marked) : (entry->flags & ~AM_ViewModule_Marked);
    return entry;
}

AM_ViewModuleInfo* AM_View_Interface::setModuleMarkL(const char* longName, bool on)
{
    AM_ViewModuleInfo* entry = getModuleInfoL(longName);
    if (entry != nullptr)
        entry->flags = on ? (entry->flags | AM_ViewModule_Marked) : (entry->flags & ~AM_ViewModule_Marked);
    return entry;
}

bool AM_View_Interface::isModuleMarked(const char* shortName)
{
    const AM_ViewModuleInfo* entry = getModuleInfo(shortName);
    return entry != nullptr && (entry->flags & AM_ViewModule_Marked) != 0;
}

void AM_View_Interface::refreshModule(int moduleIndex)
{
    const int n = getNumParameters(false);
    for (int i = 0; i < n; ++i) {
        const AM_ParameterInfo* record = getParameterInfo(i, false);
        if (record == nullptr || record->moduleIndex != moduleIndex || record->baseType() == k_meter ||
            (record->flags & 0x10000500u) != 0)
            continue;
        // A parameter without a readable value is left out. The pointer may lead to a buffer
        // shared by all reads; parameterChanged copies a plain value before anything else is read.
        if (const float* value = getParameterValue(i))
            parameterChanged(i, value, false);
    }
}

// ---- Value path ----

void AM_View_Interface::setParameter(int index, const float* value)
{
    static_cast<void>(index);
    static_cast<void>(value);
}

const float* AM_View_Interface::getParameterValue(int index, AM_ViewControl* caller)
{
    static_cast<void>(index);
    static_cast<void>(caller);
    return nullptr;
}

void AM_View_Interface::setEditGesture(int index, bool begin)
{
    static_cast<void>(index);
    static_cast<void>(begin);
}

void AM_View_Interface::setParameterAsEdit(int index, const float* value)
{
    setEditGesture(index, true);
    setParameter(index, value);
    setEditGesture(index, false);
}

void AM_View_Interface::parameterChanged(int index, const float* value, bool hostNumbering)
{
    // A published id is turned into the internal index first, as everything below uses internal
    // numbering. A negative entry in the map means the id has no counterpart here and is dropped
    // by the next test.
    if (hostNumbering) {
        if (hostIndexMap == nullptr || index < 0 || index >= hostIndexMapCount)
            return;
        index = hostIndexMap[index];
    }
    if (index < 0)
        return;

    const AM_ParameterInfo* record = getParameterInfo(index, false);
    // A plain value is taken once, on arrival: the pointer often leads to the subclass's one value buffer, which
    // any read of another value overwrites while the change is delivered (the page switch reads "PagesOn", a
    // listener reads its other ports). Each receiver then gets a copy of its own, so none can change what the
    // next one is given. A data block is the engine's own storage and goes as it is.
    const bool plain = value != nullptr && record != nullptr && record->baseType() != k_complex;
    // Must be read before the first call below that can ask for another parameter's value, or the
    // buffer may already hold that other value.
    const float arrived = plain ? *value : 0.0f;
    float copy = 0.0f;
    // Refills the one local copy on each call, so the returned pointer is good only until the next
    // delivery and must not be kept by a receiver. A null value stays null.
    const auto delivered = [&]() -> const float* {
        copy = arrived;
        return plain ? &copy : value;
    };

    // Only asks the view manager for a refresh; the comparison of usage bits is done in
    // refreshModulationStates.
    if (getModulationState(record))
        requestModulationRefresh(1);
    // Runs before the listener checks, so the LED and page still follow a change when no listener
    // table exists.
    updatePageAndLed(index, delivered());

    // Before attach the count is 0, so this test also keeps a null listener table from being used.
    if (index >= listenerParameterCount || value == nullptr)
        return;
    // The table is one flat array with 8 slots per parameter: parameter 5 owns entries 40 to 47.
    // The pointer leads into that array, so attach must not run during the delivery below.
    AM_ControlPort** slots = listeners + static_cast<size_t>(index) * kListenersPerParameter;
    for (int s = 0; s < kListenersPerParameter; ++s) {
        AM_ControlPort* port = slots[s];
        // An empty slot is skipped and does not end the loop, because unregistering a port leaves
        // a hole with other ports still behind it.
        if (port == nullptr)
            continue;
        if (port->owner == nullptr || port->descriptor == nullptr)
            break;
        port->owner->setParameterValue(port->portNumber(), delivered());
        // Only the port in slot 0 reports, so one change is reported at most once however many
        // ports listen.
        if (s == 0)
            port->owner->reportValue(port->portNumber(), delivered());
    }
}

void AM_View_Interface::updatePageAndLed(int index, const float* value)
{
    if (value == nullptr)
        return;
    if (index == ledParameter)
        setLedValue(*value);
    if (index == pageParameter) {
        // Where "PagesOn" exists it must read exactly 1 for the page to switch, and an unreadable
        // value counts as off. Where it is absent, each change of the page parameter switches.
        if (pagesOnParameter >= 0) {
            const float* pagesOn = getParameterValue(pagesOnParameter);
            if (pagesOn == nullptr || *pagesOn != 1.0f)
                return;
        }
        char page[32];
        // The fraction is cut, not rounded: 2.0 and 2.9 both give "#page2".
        AM_STD::sprintf(page, sizeof page, "#page%d", truncateToInt(*value));
        AM_STD::debugPrint("touch selecting page '%s'", page);
        showPage(page);
    }
}

void AM_View_Interface::getParameterText(int index, const float* value, char* out, int capacity)
{
    if (out == nullptr || capacity < 1)
        return;
    // A null value means the current one. buildValueNames passes its own values instead, which
    // gives the text of a setting without changing the parameter.
    if (value == nullptr)
        value = getParameterValue(index);
    if (value == nullptr) {
        AM_ViewText::copy(out, capacity, "void");
        return;
    }
    const AM_ParameterInfo* record = getParameterInfo(index, false);
    // For example 0.456 becomes "0.46" on the first branch, and 3.7 becomes "3" on the second,
    // where the fraction is cut toward zero.
    if (record == nullptr || record->baseType() == k_xyCoordinate || record->baseType() == k_meter)
        AM_STD::sprintf(out, capacity, "%.2f", static_cast<double>(*value));
    else
        AM_STD::sprintf(out, capacity, "%d", truncateToInt(*value));
}

// ---- Listener table ----

int AM_View_Interface::getNumListeningPorts(int index) const
{
    if (index < 0 || index >= listenerParameterCount)
        return 0;
    // Looks at all eight slots, since ports need not sit side by side after some were
    // unregistered.
    int count = 0;
    for (int s = 0; s < kListenersPerParameter; ++s)
        count += listeners[static_cast<size_t>(index) * kListenersPerParameter + s] != nullptr;
    return count;
}

AM_ControlPort* AM_View_Interface::getListener(int index, int slot) const
{
    if (index < 0 || index >= listenerParameterCount || slot < 0 || slot >= kListenersPerParameter)
        return nullptr;
    return listeners[static_cast<size_t>(index) * kListenersPerParameter + slot];
}

void AM_View_Interface::registerListener(AM_ControlPort* port, int index, bool connect)
{
    if (port == nullptr || listeners == nullptr)
        return;
    // Tested before the table is cleared, so a failed attempt to connect leaves the port's earlier
    // registration in place. When disconnecting, index plays no part.
    if (connect && (index < 0 || index >= listenerParameterCount))
        return;
    // A port lives in at most one parameter's slots. Clearing it from the whole table (not only from the slots of
    // the parameter it is bound to now) means a port that was rebound without being unregistered can't stay
    // behind as a dangling entry once its control is gone.
    const size_t total = static_cast<size_t>(listenerParameterCount) * kListenersPerParameter;
    for (size_t i = 0; i < total; ++i)
        if (listeners[i] == port)
            listeners[i] = nullptr;
    if (!connect)
        return;
    AM_ControlPort** slots = listeners + static_cast<size_t>(index) * kListenersPerParameter;
    // Takes the first hole, so a port registered later can land in slot 0 and become the one that
    // reports. Its earlier entry is already cleared, so a port moved to a full parameter ends up
    // registered nowhere.
    for (int s = 0; s < kListenersPerParameter; ++s) {
        if (slots[s] == nullptr) {
            slots[s] = port;
            return;
        }
    }
    // All 8 slots taken: the port is not registered.
}

// ---- Parameter look-up ----

void AM_View_Interface::resetFindParameterHintForTesting()
{
    findParameterStartModule = 0;
}

AM_ParameterInfo* AM_View_Interface::findParameter(const char* moduleShortName, const char* parameterShortName)
{
    const int m = getNumModules();
    if (m <= 0 || moduleShortName == nullptr || parameterShortName == nullptr)
        return nullptr;
    int position = findParameterStartModule.load(std::memory_order_relaxed);
    // The hint may come from an editor with more modules than this one, so it is brought into
    // range before use.
    if (position < 0 || position >= m)
        position = 0;

    int module = -1;
    // Goes once round all modules from the hint: with 5 modules and hint 3 the order is 3, 4, 0,
    // 1, 2. The position is looked up as a module index, which is why it can be compared with
    // record->moduleIndex below.
    for (int tried = 0; tried < m; ++tried) {
        const AM_ViewModuleInfo* entry = getModuleInfoByID(position);
        if (entry != nullptr && AM_ViewText::fieldEquals(entry->shortName, sizeof entry->shortName, moduleShortName)) {
            module = position;
            break;
        }
        position = (position + 1) % m;
    }
    // After a match this is the module found. After a miss the position has gone full circle, so
    // the starting point is stored again.
    findParameterStartModule.store(position, std::memory_order_relaxed);
    if (module < 0)
        return nullptr;

    const int n = getNumParameters(false);
    if (n <= 0)
        return nullptr;
    // The stored first parameter only shortens the search. The loop wraps over all parameters, so
    // a start that is out of date costs time but does not change whether a match is found.
    int start = module < firstParameterCount ? firstParameterOfModule[module] : 0;
    if (start < 0 || start >= n)
        start = 0;
    for (int k = 0; k < n; ++k) {
        AM_ParameterInfo* record = getParameterInfo((start + k) % n, false);
        if (record != nullptr && record->moduleIndex == module &&
            AM_ViewText::fieldEquals(record->shortName, sizeof record->shortName, parameterShortName))
            return record;
    }
    return nullptr;
}

// ---- Modulation usage and value names ----

bool AM_View_Interface::getModulationState(const AM_ParameterInfo* parameter)
{
    if (parameter == nullptr)
        return false;
    if (parameter->baseType() == k_integer && (parameter->flags & 0x10u) != 0)
        return true;
    if ((parameter->flags & 0x40u) != 0)
        return true;
    // The index test keeps a record with a negative index from matching a usage parameter that was
    // not found, which is stored as -1.
    return parameter->index >= 0 &&
           (parameter->index == modUsageParameter[0] || parameter->index == modUsageParameter[1]);
}

void AM_View_Interface::buildValueNames(int parameter)
{
    const AM_ParameterInfo* record = getParameterInfo(parameter, false);
    // An unknown parameter leaves the names built before in place.
    if (record == nullptr)
        return;
    // The count comes from the engine's record: keep it to what a selector can sensibly hold.
    const int count = std::min(std::max(truncateToInt(record->maxValue), -1), kMaxValueNames - 1) + 1;
    // The count is the highest value plus one: a maximum of 3 gives the four names 0 to 3, -1 or
    // less gives none, and 5000 is held to 1024. The old block is freed even when no new one
    // follows, so pointers from getValueNames end here.
    delete[] valueNames;
    valueNames = nullptr;
    valueNameCount = 0;
    if (count <= 0)
        return;
    // One zero-filled block with a fixed stride: the name of value i starts at byte i * 32.
    valueNames = new char[static_cast<size_t>(count) * kValueNameSize]();
    for (int i = 0; i < count; ++i) {
        const float value = static_cast<float>(i);
        getParameterText(parameter, &value, valueNames + static_cast<size_t>(i) * kValueNameSize, kValueNameSize);
    }
    valueNameCount = count;
}

const char* AM_View_Interface::getValueNames()
{
    return valueNames;
}

void AM_View_Interface::refreshModulationStates(bool force)
{
    if (moduleTable == nullptr || valueNames == nullptr)
        return;
    uint32_t current[2] = {0, 0};
    for (int g = 0; g < 2; ++g) {
        if (modUsageParameter[g] <= 0)
            continue;
        const float* value = getParameterValue(modUsageParameter[g]);
        // The usage bits travel as the raw bit pattern of a float, so they are taken by bit_cast
        // and not by a numeric conversion. An unreadable value leaves 0, which means all its
        // sources are unused.
        if (value != nullptr)
            current[g] = std::bit_cast<uint32_t>(*value);
    }
    for (int g = 0; g < 2; ++g) {
        for (int bit = 0; bit < 23; ++bit) {
            // Each of the two words carries 23 sources, as many bits as a float's mantissa stores.
            // Name 0 has no bit, hence the 1: word 1, bit 4 is source 1 + 23 + 4 = 28.
            const int source = 1 + g * 23 + bit;
            if (source >= valueNameCount)
                break;
            const uint32_t mask = 1u << bit;
            // The exclusive or leaves a bit set only where the state differs from the last call.
            // The initial modUsageBits have all 23 bits set, matching the marks setModuleTable
            // gives, so a first call without force handles just the unused sources.
            if (!force && ((current[g] ^ modUsageBits[g]) & mask) == 0)
                continue;
            const bool used = (current[g] & mask) != 0;
            char* name = valueNames + static_cast<size_t>(source) * kValueNameSize;
            // A source whose name matches no module marks nothing, but its message is sent all the
            // same. The name handed over points into valueNames and is gone after the next
            // buildValueNames.
            setModuleMarkL(name, used);
            sendRootPaneMessage(0x800, AM_Message_ModulationSourceUsed, used ? 1 : 0, name);
        }
    }
    // Stored for all bits, including those of sources that have no name yet. After the names are
    // rebuilt, force is needed to announce the state of sources that were left out.
    modUsageBits[0] = current[0];
    modUsageBits[1] = current[1];
}

// ---- Meta parameters ----

int AM_View_Interface::getNumMetaParameters()
{
    metaNameCursor = 0;
    return metaParameterCount;
}

int AM_View_Interface::getNumMetaTargets()
{
    return metaTargetCount;
}

const char* AM_View_Interface::nextMetaParameterName()
{
    const int n = getNumParameters(false);
    for (int k = 0; k < n; ++k) {
        // Advances before it looks, so index 0 comes last after a reset. With XY parameters at 4
        // and 7, repeated calls give 4, 7, 4 and so on; without any, the cursor makes a full turn
        // and ends where it began.
        metaNameCursor = metaNameCursor + 1 >= n ? 0 : metaNameCursor + 1;
        const AM_ParameterInfo* record = getParameterInfo(metaNameCursor, false);
        if (record != nullptr && record->baseType() == k_xyCoordinate) {
            // The name is copied into one buffer that the next call overwrites, so a caller that
            // collects names must copy each.
            AM_ViewText::copy(state->metaName, sizeof state->metaName, record->longName);
            return state->metaName;
        }
    }
    return "NoMeta";
}

AM_ParameterInfo* AM_View_Interface::findMetaSlotParameter(const char* prefix, int meta, int slot)
{
    char name[16];
    // meta and slot count from 0 but the names count from 1: "MT" with meta 0 and slot 2 is
    // "MT13".
    AM_STD::sprintf(name, sizeof name, "%s%d%d", prefix, meta + 1, slot + 1);
    return findParameter("PCore", name);
}

int AM_View_Interface::getMetaTarget(int meta, int slot)
{
    const AM_ParameterInfo* record = findMetaSlotParameter("MT", meta, slot);
    if (record == nullptr)
        return -1;
    const float* value = getParameterValue(record->index);
    return value ? truncateToInt(*value) : -1;
}

void AM_View_Interface::assignMetaTarget(int meta, int target, int slot)
{
    // Choosing a target without a slot works as a toggle. With slots holding 12, -1 and 30, target
    // 30 finds slot 2 and clears it, while target 40 goes to slot 1, the first free one.
    if (slot == -1 && target >= 1 && target <= 65534) {
        for (int s = metaTargetCount - 1; s >= 0; --s) {
            if (getMetaTarget(meta, s) == target) {
                slot = s;
                target = -1;
                break;
            }
        }
        if (slot == -1) {
            for (int s = 0; s < metaTargetCount; ++s) {
                if (getMetaTarget(meta, s) == -1) {
                    slot = s;
                    break;
                }
            }
        }
        // All slots hold other targets: nothing is changed.
        if (slot == -1)
            return;
    }

    const AM_ParameterInfo* mt = findMetaSlotParameter("MT", meta, slot);
    AM_ParameterInfo* ml = findMetaSlotParameter("ML", meta, slot);
    AM_ParameterInfo* mr = findMetaSlotParameter("MR", meta, slot);
    if (mt == nullptr)
        return;
    const int mtIndex = mt->index;
    // Unassigned is stored as -1, the value the search for a free slot above looks for.
    if (target == 65535)
        target = -1;
    const float targetValue = static_cast<float>(target);
    setParameter(mtIndex, &targetValue);

    const AM_ParameterInfo* mtRecord = getParameterInfo(mtIndex, false);
    const AM_ParameterInfo* targetRecord = target >= 0 ? getParameterInfo(target, false) : nullptr;
    if (mtRecord != nullptr) {
        char mtName[61];
        AM_ViewText::copy(mtName, sizeof mtName, mtRecord->longName);
        char label[AM_ValueDisplayRecord::kTextSize];
        AM_ViewText::copy(label, sizeof label, mtName);
        char text[AM_ValueDisplayRecord::kTextSize];
        // A target index without a record is shown as unassigned too, the same as -1.
        if (targetRecord != nullptr) {
            char targetName[61];
            AM_ViewText::copy(targetName, sizeof targetName, targetRecord->longName);
            AM_STD::sprintf(text, sizeof text, "%s -> %s", mtName, targetName);
        } else {
            AM_STD::sprintf(text, sizeof text, "%s unassigned", mtName);
        }
        publishValueDisplay(getModuleInfoByID(mtRecord->moduleIndex), label, text);
    }

    // Without a target these stand in for its range: ML then gets 100 and MR gets -100, both with
    // limits of -200 to 200.
    float lo = -100.0f;
    float hi = 100.0f;
    float u = 0.0f;
    if (targetRecord != nullptr) {
        lo = targetRecord->minValue;
        hi = targetRecord->maxValue;
        // For a data block the pointer leads to the block and not to a number, so u stays 0.
        if (targetRecord->baseType() != k_complex) {
            const float* value = getParameterValue(target);
            u = value ? *value : 0.0f;
        }
    }
    // ML and MR are distances from the target's current value to its top and bottom. For a range
    // of 0 to 127 and a current value of 40, d is 127, ML becomes 87 and MR becomes -40; 40 + 87
    // and 40 - 40 give back the two ends.
    const float d = hi - lo;
    if (ml != nullptr) {
        // Writes into the engine's own record, before the value is set, so that whoever reads the
        // limits during setParameter already finds the new ones. A distance can't exceed d either
        // way while the current value lies within the target's range.
        ml->minValue = -d;
        ml->maxValue = d;
        ml->defaultValue = 0.0f;
        const float value = hi - u;
        setParameter(ml->index, &value);
    }
    if (mr != nullptr) {
        mr->minValue = -d;
        mr->maxValue = d;
        mr->defaultValue = 0.0f;
        const float value = lo - u;
        setParameter(mr->index, &value);
    }
}

// ---- Pages and the rest of the contract ----

void AM_View_Interface::selectPage(int page)
{
    // Only the parameter is set here. The page itself changes when the subclass's setParameter
    // calls parameterChanged, so "PagesOn" governs this path as well.
    if (pageParameter < 0)
        return;
    const float value = static_cast<float>(page);
    setParameter(pageParameter, &value);
}

void AM_View_Interface::getProcessDescription(AM_PluginInfo* target)
{
    static_cast<void>(target);
}

void AM_View_Interface::notifyViewMan(int value)
{
    static_cast<void>(value);
}

void AM_View_Interface::setPresetFormat(int format)
{
    presetFormat = format;
}

int AM_View_Interface::getPresetFormat()
{
    return presetFormat;
}

void* AM_View_Interface::getParentWindow()
{
    return nullptr;
}

void AM_View_Interface::revealFile(AM_FileObject* file)
{
    static_cast<void>(file);
}

void AM_View_Interface::nativePresetChanged(const char* name)
{
    static_cast<void>(name);
}

std::unique_ptr<char[]> AM_View_Interface::getProgramChunk(AM_File* file, int* length)
{
    static_cast<void>(file);
    // The length pointer is optional; where given, it is set to 0 to agree with the null result.
    if (length)
        *length = 0;
    return nullptr;
}

std::unique_ptr<char[]> AM_View_Interface::getStateInfo(const char* moduleName, int* length)
{
    static_cast<void>(moduleName);
    if (length)
        *length = 0;
    return nullptr;
}

void AM_View_Interface::setStateInfo(char* text, int length, const char* moduleName, PresetListItem* item)
{
    static_cast<void>(text);
    static_cast<void>(length);
    static_cast<void>(moduleName);
    static_cast<void>(item);
}

// ---- View manager seam ----

void AM_View_Interface::requestModulationRefresh(int mask)
{
    // Before attach there is no view manager and the request is dropped, not kept for later.
    if (viewMan != nullptr)
        AM_ViewControlHost::of(viewMan)->requestModulationRefresh(mask);
}

void AM_View_Interface::setLedValue(float value)
{
    if (viewMan != nullptr)
        AM_ViewControlHost::of(viewMan)->setLedValue(value);
}

void AM_View_Interface::showPage(const char* pageName)
{
    if (viewMan != nullptr)
        AM_ViewControlHost::of(viewMan)->showPage(pageName);
}

void AM_View_Interface::sendRootPaneMessage(int mask, int message, int value, void* data)
{
    if (viewMan == nullptr)
        return;
    if (AM_ViewControl* root = AM_ViewControlHost::of(viewMan)->getRootPane())
        root->sendMessage(mask, message, value, data);
}

void AM_View_Interface::publishValueDisplay(const AM_ViewModuleInfo* source, const char* label, const char* text)
{
    if (viewMan == nullptr)
        return;
    AM_ViewControlHost* host = AM_ViewControlHost::of(viewMan);
    AM_ValueDisplayRecord* record = host->getValueDisplayRecord(0);
    if (record == nullptr)
        return;
    // The record belongs to the host and is filled completely before it is published. source is
    // kept as a pointer into the module table, so it lasts only until the next setModuleTable;
    // label and text are copied.
    record->source = source;
    AM_ViewText::copy(record->label, sizeof record->label, label);
    AM_ViewText::copy(record->text, sizeof record->text, text);
    host->publishValueDisplay(0, true);
}

int AM_View_Interface::askPresetExists()
{
    return viewMan ? viewMan->askPresetExists() : 0;
}

void AM_View_Interface::showMessage(const char* title, const char* text)
{
    if (viewMan != nullptr)
        viewMan->showMessage(title, text);
    else
        AM_STD::debugPrint("%s: %s", title ? title : "", text ? text : "");
}
