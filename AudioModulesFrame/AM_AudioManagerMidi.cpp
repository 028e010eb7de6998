// MIDI controller input, MIDI learn and controller pages, the support files (MIDI assignment file, published
// parameters, default preset) and the MIDI program banks of the audio manager.
//
// The assignment and page lists live in the product's shared-instance record and are walked by the audio
// threads of every instance; AM_MidiTableGuard (AM_MidiSharedState.h) keeps them consistent without making an
// audio thread wait. A learn completed on an audio thread has its files written by the support-file writer
// thread (AM_MidiSupportFiles.h).

#include "AudioModulesFrame/AM_AudioManager.h"

#include "AudioModulesFrame/AM_MidiAssignment.h"
#include "AudioModulesFrame/AM_MidiSupportFiles.h"
#include "AudioModulesFrame/AM_PublishedParameters.h"
#include "AudioModulesFrame/AM_SharedInstance.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr float kInverse127 = 0.007874016f;    // value / 127 as the engine scales controller values
constexpr float kInverse16383 = 6.103888e-05f; // 1 / 16383, the 14-bit position scale
constexpr uint32_t kAllNotesOffDelay = 1024;   // all notes off is queued this many samples late
// 64 MiB. The limit also keeps a preset's size within int, which loadPresetFile relies on when it
// casts the size for setState.
constexpr int64_t kMaxPresetFileBytes = int64_t{64} << 20;
constexpr int64_t kMaxAssignFileBytes = int64_t{16} << 20;
constexpr const char* kProgramsFolder = "/patches/MIDI Programs";
constexpr const char* kDefaultPreset = "/patches/default.tvq";
constexpr const char* kAssertSource = "AudioModulesFrame\\AM_AudioManager";
constexpr const char* kNoFilesystem = "Plugin must call createFilesystem() in it's constructor!";

// A fixed name field that may fill its whole size, as a terminated text.
template <size_t N, size_t M> void fieldText(char (&out)[M], const char (&field)[N])
{
    // A field that fills all N bytes has no terminator of its own, so the output needs at least
    // one byte more than the field.
    static_assert(M > N);
    const size_t length = strnlen(field, N);
    std::memcpy(out, field, length);
    out[length] = 0;
}

// Truncation toward zero, limited to [low, high]; a value that is not a number gives low.
int truncatedWithin(float value, int low, int high)
{
    // Written as a negated comparison so that a value that is not a number, for which every
    // ordered comparison is false, also ends here.
    if (!(value >= static_cast<float>(low)))
        return low;
    // Has to come before the cast, because converting a float outside the range of int is
    // undefined.
    if (value >= static_cast<float>(high))
        return high;
    return static_cast<int>(value);
}

bool isDefaultPlugin(const AM_PluginInfo& info)
{
    // The comparison is bounded by the field size, so an id that fills the field without a
    // terminator is not read past its end.
    return std::strncmp(info.pluginId, "AM_Plugin", sizeof info.pluginId) == 0;
}

// "/support/com.<maker>.<plug-in>.midiassign.txt" of the plug-in description.
void assignFileName(const AM_PluginInfo& info, char (&out)[AM_MidiSharedState::kFileNameCapacity])
{
    char maker[sizeof info.vendorName + 1];
    char plugin[sizeof info.pluginId + 1];
    fieldText(maker, info.vendorName);
    fieldText(plugin, info.pluginId);
    AM_STD::sprintv(out, static_cast<int>(sizeof out), "/support/com.%s.%s.midiassign.txt", maker, plugin);
}

bool hasExtension(const path& file, const char* extension)
{
    return std::strcmp(file.extension().c_str('/'), extension) == 0;
}

bool sameAssignment(const AM_MidiAssignment& a, const AM_MidiAssignment& b)
{
    // The encoder accumulator is left out on purpose: it is running state, and an entry that has
    // already been turned must still count as the same assignment.
    return a.channel == b.channel && a.controller == b.controller && a.parameter == b.parameter &&
           a.mode == b.mode && a.page == b.page && a.type == b.type && a.pageBound == b.pageBound;
}

} // namespace

// The steps of AM_AudioManager's MIDI code that need its members.
struct AM_MidiControllerInput {
    // ---- Controller input (audio thread) ----

    // Step 1: the events of the controller for the module graph; false when the controller ends here.
    static bool queueEvents(AM_AudioManager& e, int controller, int value, uint32_t offset) noexcept
    {
        // Maps 0..127 to 0..1, so 64 becomes about 0.504. Sustain and all notes off pass the
        // unscaled value instead.
        const float scaled = static_cast<float>(value) * kInverse127;
        // Returning false stops processMidiController, so controllers 0, 64 and 123 can neither be
        // learned nor move a parameter through the assignment list.
        switch (controller) {
        case 0:
            e.currentMidiBank.store(value);
            AM_STD::debugPrint("MidiBankSelect %d", value);
            return false;
        // The modulation wheel is queued twice, as its own event and as plain controller 1, and
        // stays available for learning.
        case 1:
            e.receiveMidiEvent(AM_MidiEvent_ModWheel, 1, scaled, 0.0f, offset);
            e.receiveMidiEvent(AM_MidiEvent_Controller, controller, scaled, 0.0f, offset);
            return true;
        case 64:
            e.receiveMidiEvent(AM_MidiEvent_Sustain, 0, static_cast<float>(value), 0.0f, offset);
            return false;
        case 123:
            e.receiveMidiEvent(AM_MidiEvent_AllNotesOff, 0, static_cast<float>(value), 0.0f,
                               offset + kAllNotesOffDelay);
            return false;
        default:
            e.receiveMidiEvent(AM_MidiEvent_Controller, controller, scaled, 0.0f, offset);
            return true;
        }
    }

    // Step 2: completes an armed MIDI learn with this controller.
    static void learn(AM_AudioManager& e, int channel, int controller) noexcept
    {
        // A negative target means that no learn is armed, which is the state this method leaves
        // behind once it has consumed a controller.
        const int target = e.learnTarget.load();
        if (target < 0)
            return;
        AM_ParameterInfo* modeRecord = e.findParameter("PCore", "MidiL");
        AM_STD::debugPrint("Midi Learning %d", target);
        int mode = 0;
        if (modeRecord) {
            // The mode and the type of the new entry come from parameters of this instance. The
            // limits keep a stray value inside the enumerations. Without the mode record the mode
            // stays 0, and no entry is made.
            mode = truncatedWithin(e.getParameterValue(modeRecord->index, false), 0, AM_MidiModeCount - 1);
            AM_STD::debugPrint("mode %d", mode);
        }
        AM_ParameterInfo* typeRecord = e.findParameter("PCore", "MidiT");
        AM_SharedInstance* shared = e.sharedInstance;
        if (mode != 0 && typeRecord) {
            const int type = truncatedWithin(e.getParameterValue(typeRecord->index, false), 0, AM_MidiTypeCount - 1);
            // Page 0 means that the entry is independent of pages. It is used when there is no
            // current page, no shared record or an empty page list.
            int page = e.getCurrentPage();
            if (page < 0 || !shared || std::atomic_ref<int32_t>(shared->pageCount).load() <= 0)
                page = 0;
            AM_STD::debugPrint("ch %d, cc %d, page %d, mode %d, type %d, parameter %d", channel, controller, page,
                               mode, type, target);
            AM_MidiAssignment entry{};
            // Stored one higher than the incoming channel because applyEntry reads 0 as every
            // channel: a message on channel 0 is kept as 1.
            entry.channel = static_cast<uint8_t>(channel + 1);
            entry.controller = static_cast<uint8_t>(controller);
            entry.parameter = target;
            entry.mode = static_cast<uint8_t>(mode);
            entry.page = static_cast<uint8_t>(page);
            entry.type = static_cast<uint8_t>(type);
            // A learned entry with a page answers only while that page is current. An entry that
            // has a page but is not bound selects the page instead, see applyEntry.
            entry.pageBound = page > 0 ? 1 : 0;
            if (shared)
                append(*shared, entry);
        }
        // The learn is disarmed and a save is asked for whether or not an entry was stored. A mode
        // of 0 or a busy list therefore uses up the learn, and the user has to arm it again.
        e.learnTarget.store(-1);
        e.saveSupportFiles();
    }

    // Appends a learned entry unless the list holds the same assignment; a full list keeps it only in the
    // working slot.
    static void append(AM_SharedInstance& shared, const AM_MidiAssignment& entry) noexcept
    {
        if (!shared.assignments)
            return;
        // Two claims are needed: the walk claim keeps out threads that rearrange the list, and the
        // append claim keeps out a second learn. Neither waits. Each way out gives back what it
        // holds, the append claim before the walk claim.
        AM_MidiTableGuard& guard = shared.midi.guard;
        if (!guard.enterWalk()) {
            AM_STD::debugPrint("MIDI learn: the assignment list is being changed, entry not kept");
            return;
        }
        if (!guard.tryBeginAppend()) {
            guard.leaveWalk();
            AM_STD::debugPrint("MIDI learn: another learn is being stored, entry not kept");
            return;
        }
        std::atomic_ref<int32_t> countRef(shared.assignmentCount);
        // The count is limited before it serves as an index, so a bad value cannot lead outside
        // the table.
        const int count = std::clamp(countRef.load(), 0, AM_MidiTables::kMaxAssignments);
        bool known = false;
        for (int i = 0; i < count && !known; ++i)
            known = shared.assignments[i].parameter == entry.parameter && sameAssignment(shared.assignments[i], entry);
        if (!known) {
            // Written beyond the count, then published by raising the count.
            shared.assignments[std::min(count, AM_MidiTables::kMaxAssignments)] = entry;
            // With a full list the count stays put, so walk does not reach the entry just written.
            // That write goes to index kMaxAssignments, so the array must hold one element more
            // than this limit.
            if (count < AM_MidiTables::kMaxAssignments)
                countRef.store(count + 1);
        }
        guard.endAppend();
        guard.leaveWalk();
    }

    // Step 3: every matching entry of the shared list acts on the message.
    static void walk(AM_AudioManager& e, int channel, int controller, int value) noexcept
    {
        AM_SharedInstance* shared = e.sharedInstance;
        if (!shared || !shared->assignments)
            return;
        AM_MidiTableGuard& guard = shared->midi.guard;
        // The message is dropped for the assignments when the list is being changed, as an audio
        // thread must not wait. The events of step 1 are already queued by then.
        if (!guard.enterWalk()) {
            AM_STD::debugPrint("MIDI controller %d: the assignment list is being changed", controller);
            return;
        }
        // Read once for the whole walk: an entry appended by another thread meanwhile takes part
        // from the next message on.
        const int count = std::clamp(std::atomic_ref<int32_t>(shared->assignmentCount).load(), 0,
                                     AM_MidiTables::kMaxAssignments);
        // Entries act in list order and the order matters: an entry in the fine-selected mode
        // works on the parameter that an earlier entry of the same walk may just have marked as
        // last touched.
        for (int i = 0; i < count; ++i)
            applyEntry(e, shared->assignments[i], channel, controller, value);
        guard.leaveWalk();
    }

    static void applyEntry(AM_AudioManager& e, AM_MidiAssignment& entry, int channel, int controller,
                           int value) noexcept
    {
        // Channel 0 in the entry matches every channel. Other values are one higher than the
        // channel of the message.
        if (entry.controller != controller || (entry.channel != 0 && entry.channel != channel + 1))
            return;
        if (entry.page != 0) {
            // A bound entry is skipped while another page is current. An unbound one switches to
            // its page first and then goes on to its parameter.
            if (entry.pageBound) {
                const int current = e.getCurrentPage();
                AM_STD::debugPrint("if page %d selected - it is %d", entry.page, current);
                if (entry.page != current)
                    return;
            } else {
                e.selectPage(entry.page);
            }
        }

        int mode = entry.mode;
        int target = entry.parameter;
        // For a 14-bit entry on controllers 32 to 63 the mode of the entry is overridden: fine
        // mode makes newValue replace just the low seven bits and keep the high ones.
        if (entry.type == AM_MidiType_Continuous14bit && controller >= 32 && controller <= 63) {
            AM_STD::debugPrint("rewriting CC to LSB");
            mode = AM_MidiMode_Fine;
            e.lastTouchedParameter.store(target);
        } else if (mode == AM_MidiMode_FineSelected) {
            // Redirects the entry to the parameter touched last and leaves that choice unchanged,
            // so one fine control can follow the others. Integer parameters get integer mode
            // because steps of 0.01 would not suit them.
            target = e.lastTouchedParameter.load();
            const AM_ParameterInfo* selected = e.getParameterInfo(target, false);
            mode = selected && selected->baseType() == k_integer ? AM_MidiMode_Integer : AM_MidiMode_Fine;
        } else {
            e.lastTouchedParameter.store(target);
        }

        // An entry without a parameter (or with one outside the table) only acts on pages.
        const AM_ParameterInfo* record = e.getParameterInfo(target, false);
        float current = 0.0f;
        float x = 0.0f;
        if (record) {
            // The old value is kept to compare with the result below, and newValue works relative
            // to it.
            current = e.getParameterValue(target, false);
            x = newValue(entry, mode, value, record->minValue, record->maxValue, current);
        }

        // A button usually sends a nonzero value when pressed and 0 when released. Ignoring 0
        // makes one press move one page.
        if (mode >= AM_MidiMode_PageLeft && mode <= AM_MidiMode_PageDown && value != 0)
            stepPage(e, mode);

        if (!record)
            return;
        const float minimum = record->minValue;
        const float maximum = record->maxValue;
        // newValue may overshoot, so the limit is applied here. The negated second test also turns
        // a value that is not a number into the minimum.
        if (x > maximum)
            x = maximum;
        else if (!(x >= minimum))
            x = minimum;
        // An encoder tick that only went into the accumulator ends here, so the host is not told
        // about a change that did not happen.
        if (x == current)
            return;
        // The value is set before the host is notified, so a host that reads the parameter from
        // its callback finds the new value.
        e.setParameterValue(target, x, false);
        if (e.hostCallback)
            e.callHostCallback(AM_HostNotify_ParameterChanged, target);
        else
            AM_STD::debugPrint("No Host-Callback!");
    }

    // Steps 5 to 7: the value the entry moves its parameter to (not yet limited to the range).
    static float newValue(AM_MidiAssignment& entry, int mode, int value, float minimum, float maximum,
                          float current) noexcept
    {
        // Modes outside this span do not compute a value. Returning the current one makes
        // applyEntry leave the parameter alone.
        if (mode < AM_MidiMode_Normal || mode > AM_MidiMode_Semitone)
            return current;
        // The size of one encoder tick in parameter units. Continuous controllers do not use it.
        float step = 1.0f;
        if (mode == AM_MidiMode_Fine)
            step = 0.01f;
        else if (mode == AM_MidiMode_Octaves)
            step = 12.0f;
        else if (mode == AM_MidiMode_Semitone)
            step = 0.1f;

        float x = current;
        switch (entry.type) {
        case AM_MidiType_Encoder127:
        case AM_MidiType_Encoder64: {
            // Two encodings of relative movement. The first is seven-bit two's complement: 1 gives
            // +1 and 127 gives -1. The second is centred on 64: 65 gives +1 and 63 gives -1.
            const int delta = entry.type == AM_MidiType_Encoder127 ? (value < 64 ? value : value - 128) : value - 64;
            if (step == 1.0f) {
                // Whole steps only once the ticks add up to the divisor; the rest waits in the accumulator.
                const int divisor = truncatedWithin(128.0f / std::max(maximum - minimum, 1.0f), 1, 10);
                std::atomic_ref<int32_t> accumulator(entry.accumulator);
                int32_t before = accumulator.load(std::memory_order_relaxed);
                int64_t quotient = 0;
                int32_t after = 0;
                // Audio threads of several instances can turn the same entry at once. The exchange
                // fails if another thread got in between, reloads the old value and computes
                // again, so no tick is lost.
                do {
                    const int64_t sum = static_cast<int64_t>(before) + delta;
                    // Division truncates toward zero, so the remainder keeps its sign. With
                    // divisor 8, a rest of 6 and a delta of 3 give one step and a rest of 1; a
                    // rest of 2 and a delta of -5 give no step and a rest of -3.
                    quotient = sum / divisor;
                    after = static_cast<int32_t>(sum - quotient * divisor);
                } while (!accumulator.compare_exchange_weak(before, after, std::memory_order_relaxed));
                x = current + static_cast<float>(quotient);
            } else {
                // Steps other than 1 skip the accumulator and act on each tick: a delta of 3 adds
                // 0.03 in fine mode and 36 in octave mode.
                x = current + static_cast<float>(delta) * step;
            }
            break;
        }
        case AM_MidiType_Continuous7bit:
        case AM_MidiType_Continuous14bit: {
            const float range = maximum - minimum;
            // An empty range would divide by zero, so the position is then taken as 0 and the
            // result below is the minimum.
            const float position = maximum == minimum ? 0.0f : (current - minimum) / range;
            const int bits = truncatedWithin(position * 16383.0f, 0, 16383);
            // The current position is split into its upper and lower seven bits, and the message
            // replaces one half. At 0.5 in a range of 0..1 the position is 8191, that is 8064 and
            // 127. A coarse value of 100 makes it 12800 + 127 = 12927, or about 0.789.
            int high = bits & 0x3F80;
            int low = bits & 0x7F;
            if (mode == AM_MidiMode_Fine)
                low = value;
            else
                high = value * 128;
            x = maximum == minimum ? minimum : minimum + range * (static_cast<float>(high | low) * kInverse16383);
            break;
        }
        default:
            break;
        }

        if (mode == AM_MidiMode_Integer) {
            // Rounds the change, not the value, so a fraction in the current value survives: from
            // 2.5 toward 4.2 the change of 1.7 becomes 2 and the result is 4.5.
            x = std::floor(x - current + 0.5f) + current;
        } else if (mode == AM_MidiMode_Octaves) {
            // Only the number of octave borders between the two values counts, which keeps the
            // place within the octave: from 64 toward 80 the octaves are 15 and 16, so the result
            // is 76.
            const float from = std::floor((current + 120.0f) / 12.0f);
            const float to = std::floor((x + 120.0f) / 12.0f);
            x = current + 12.0f * (to - from);
            // Going back to the current value, instead of being limited to the end of the range by
            // the caller, keeps the place within the octave.
            if (x > maximum || x < minimum)
                x = current;
        } else if (mode == AM_MidiMode_Semitone && entry.type != AM_MidiType_Encoder127) {
            // Replaces the value computed above by a position in the twelve-unit span around the
            // current value, whose borders lie 6 below and 6 above a multiple of 12. From 60 the
            // span starts at 54: controller value 0 gives 54.1, 64 gives 60.0 and 127 gives 65.9.
            // The result stays inside the span, so the next message starts from the same one.
            const float octave = std::floor((current + 126.0f) / 12.0f);
            const int k = value * 118 / 127;
            x = 12.0f * octave - 126.0f + static_cast<float>(k + 1) * 0.1f;
            // The inner maximum keeps the upper bound from falling below the lower one, which
            // std::clamp does not allow.
            x = std::clamp(x, minimum, std::max(minimum, maximum));
        }
        return x;
    }

    // Modes pageLeft .. pageDown: to the neighbour of the current page, or page 1 when there is none.
    static void stepPage(AM_AudioManager& e, int mode) noexcept
    {
        // The record comes back as a different type, so its layout has to stay that of
        // AM_MidiPage. A missing record leaves the neighbour at 0 and so leads to page 1.
        const auto* page = reinterpret_cast<const AM_MidiPage*>(e.getPageRecord(e.getCurrentPage()));
        int neighbour = 0;
        if (page) {
            char name[sizeof page->name + 1];
            fieldText(name, page->name);
            switch (mode) {
            case AM_MidiMode_PageLeft:
                neighbour = page->left;
                AM_STD::debugPrint("we are at page '%s' going LEFT to %d", name, neighbour);
                break;
            case AM_MidiMode_PageRight:
                neighbour = page->right;
                AM_STD::debugPrint("we are at page '%s' going RIGHT to %d", name, neighbour);
                break;
            case AM_MidiMode_PageUp:
                neighbour = page->up;
                break;
            default:
                neighbour = page->down;
                break;
            }
        }
        e.selectPage(neighbour != 0 ? neighbour : 1);
    }

    // ---- Support files (threads that may block) ----

    // The names the assignment file writes, from this instance's parameter table.
    static void refreshParameterNames(AM_AudioManager& e)
    {
        AM_SharedInstance* shared = e.sharedInstance;
        if (!shared)
            return;
        const int count = std::max(e.getNumParameters(false), 0);
        // The index in this vector is the parameter number. A parameter without a record keeps its
        // place with empty names, so later ones do not shift.
        std::vector<AM_MidiParameterNames> names(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            AM_MidiParameterNames& n = names[static_cast<size_t>(i)];
            std::memset(&n, 0, sizeof n);
            const AM_ParameterInfo* record = e.getParameterInfo(i, false);
            if (!record)
                continue;
            fieldText(n.parameterShortName, record->shortName);
            fieldText(n.parameterLongName, record->longName);
            if (const AM_ModuleInfo* module = e.getModuleInfo(record->moduleIndex)) {
                fieldText(n.moduleShortName, module->shortName);
                fieldText(n.moduleLongName, module->longName);
            }
        }
        // The names are collected without the lock, which then covers a mere swap. The vector was
        // declared before the lock, so the old names are freed after the mutex is released.
        std::lock_guard<std::mutex> lock(shared->midi.mutex);
        shared->midi.parameterNames.swap(names);
    }

    // Answers the line each assignment was read from (AM_MidiAssignmentFile::read); none when nothing was read.
    static std::vector<std::string> readAssignmentFile(AM_AudioManager& e, const char* fileName)
    {
        AM_SharedInstance* shared = e.sharedInstance;
        AM_VirtualFilePtr file = e.filesystem->open(fileName, AM_Filesystem::kRead);
        // A file that cannot be opened, reports an error or is empty ends up as size 0 and is
        // treated like a missing one.
        const int64_t size = file && !file->hasError() ? file->getSize() : 0;
        const char* text = size > 0 && size <= kMaxAssignFileBytes ? file->getContentBuffer() : nullptr;
        if (!text) {
            if (size > kMaxAssignFileBytes)
                AM_STD::debugPrint("midiAssignFile too large: %d MB", static_cast<int>(size >> 20));
            AM_STD::debugPrint("No midiassign-file");
            return {};
        }
        AM_STD::debugPrint("READING midiAssignFile");
        if (!shared)
            return {};
        // The text is parsed into a private copy of the lists, so audio threads go on with the
        // shared ones in the meantime and publishTo hands over the finished result.
        auto tables = std::make_unique<AM_MidiTables>();
        if (!tables->copyFrom(*shared))
            return {};
        std::vector<std::string> entryLines;
        AM_MidiAssignmentFile::read(
            text, *tables,
            [&e](const char* moduleName, const char* parameterName) {
                // The file refers to parameters by module and parameter name. They are resolved to
                // this instance's index here, and a name that is not found gives -1.
                const AM_ParameterInfo* record = e.findParameter(moduleName, parameterName);
                return record ? record->index : -1;
            },
            &entryLines);
        tables->publishTo(*shared);
        return entryLines;
    }
};

// ---------------------------------------------------------------------------------------------------------------
// MIDI learn and controller input

void AM_AudioManager::startMIDILearn(int parameter)
{
    AM_STD::debugPrint("AM_AudioMan::startMIDILearn %d", parameter);
    // Arms the next controller that gets as far as the learn step. A negative number cancels a
    // learn that is still waiting.
    learnTarget.store(parameter);
    // The learn completes on an audio thread, which hands the saving to the writer: have it ready.
    if (!AM_Debug::isAudioThread() && sharedInstance) {
        bool haveNames;
        {
            // This scope must end before refreshParameterNames is called, because that method
            // locks the same mutex and a std::mutex cannot be locked twice by one thread.
            std::lock_guard<std::mutex> lock(sharedInstance->midi.mutex);
            haveNames = !sharedInstance->midi.parameterNames.empty();
        }
        if (!haveNames)
            AM_MidiControllerInput::refreshParameterNames(*this);
        AM_MidiSupportFiles::startWriter();
    }
}

void AM_AudioManager::MIDIUnLearn(int parameter)
{
    AM_STD::debugPrint("AM_AudioMan::MIDIUnLearn %d", parameter);
    AM_SharedInstance* shared = sharedInstance;
    if (!shared || !shared->assignments)
        return;
    AM_MidiTableGuard& guard = shared->midi.guard;
    // An audio thread must not wait for walks to finish, so it gives up when the list is busy.
    // Other threads wait for exclusive access.
    if (AM_Debug::isAudioThread()) {
        if (!guard.tryLockExclusive()) {
            AM_STD::debugPrint("MIDIUnLearn: the assignment list is in use, nothing removed");
            return;
        }
    } else {
        guard.lockExclusive();
    }
    AM_MidiAssignment* list = shared->assignments.get();
    const int count = std::clamp(shared->assignmentCount, 0, AM_MidiTables::kMaxAssignments);
    // Closes the gaps in place and keeps the order: removing P from A, P, B, P, C leaves A, B, C
    // with a count of 3. Moving entries is allowed only under the exclusive lock, as a walk could
    // otherwise skip or repeat one.
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (list[i].parameter == parameter)
            continue;
        if (kept != i)
            list[kept] = list[i];
        ++kept;
    }
    for (int i = kept; i < count; ++i) {
        list[i].channel = 0;
        list[i].controller = 0;
        list[i].parameter = 0;
        list[i].mode = 0;
        list[i].page = 0;
        list[i].type = 0;
    }
    // Lowered while the lock is still held, so a walk that starts afterwards sees the shortened
    // list together with its count. Only the list in memory changes here; no file is written.
    std::atomic_ref<int32_t>(shared->assignmentCount).store(kept);
    guard.unlockExclusive();
}

void AM_AudioManager::processMidiController(int channel, int controller, int value, int sampleOffset)
{
    // Whatever thread the adapter calls from, this is audio-thread work: the log must not block here.
    AM_Debug::AudioThreadScope audioThread;
    // Controller values are 7-bit; a negative offset would keep the event queued for ever.
    value = std::clamp(value, 0, 127);
    const uint32_t offset = static_cast<uint32_t>(std::max(sampleOffset, 0));
    if (!AM_MidiControllerInput::queueEvents(*this, controller, value, offset))
        return;
    // Learning runs before the walk, so the message that completes a learn already moves the
    // parameter through its new entry.
    AM_MidiControllerInput::learn(*this, channel, controller);
    AM_MidiControllerInput::walk(*this, channel, controller, value);
}

// ---------------------------------------------------------------------------------------------------------------
// Support files

void AM_AudioManager::loadSupportFiles()
{
    if (isDefaultPlugin(pluginInfo))
        return;
    if (!filesystem)
        AM_Debug::assertFailed(kAssertSource, 1814, kNoFilesystem);
    AM_SharedInstance* shared = sharedInstance;

    // The shared data is read by the first instance alone. Further instances take the published
    // table from the shared record below and leave the assignment lists as they are.
    if (getInstanceRefCount() == 1) {
        scanMidiPrograms();
        // The table is filled completely before it is placed in the shared record, so other
        // instances do not see it half loaded.
        auto table = std::make_shared<CustomParamTable>();
        table->initialise(this);
        table->load(this);
        if (shared) {
            std::lock_guard<std::mutex> lock(shared->midi.mutex);
            shared->publishedTable = table;
        }
        AM_MidiControllerInput::refreshParameterNames(*this);
        char fileName[AM_MidiSharedState::kFileNameCapacity];
        assignFileName(pluginInfo, fileName);
        // A save of this process that waits for the file's lock: the lists hold what the file does not have yet,
        // so they stay as they are (and still count as changed) until it is written.
        if (!shared || !AM_MidiSupportFiles::isWriteKept(*shared)) {
            std::vector<std::string> entryLines = AM_MidiControllerInput::readAssignmentFile(*this, fileName);
            if (shared)
                AM_MidiSupportFiles::rememberLists(*shared, std::move(entryLines));
        }
    }

    // The lock is held just long enough to copy the pointer. The parameter manager gets a raw
    // pointer, so the reference in the shared record is what keeps the table alive after this
    // method returns.
    std::shared_ptr<CustomParamTable> published;
    if (shared) {
        std::lock_guard<std::mutex> lock(shared->midi.mutex);
        published = shared->publishedTable;
    }
    if (published && paraMan)
        paraMan->setPublishedTable(published.get());
    // Comes before the default preset, which is then applied on top of the reloaded state.
    reloadState();

    if (paraMan && filesystem->exists(kDefaultPreset)) {
        // The state options are meant for this one load, so they are switched off again on both
        // ways out, also when loading throws.
        paraMan->enableStateOptions(true);
        try {
            loadPresetFile(path(kDefaultPreset));
        } catch (...) {
            paraMan->enableStateOptions(false);
            throw;
        }
        paraMan->enableStateOptions(false);
    }
    if (shared)
        AM_MidiSupportFiles::startWriter();
}

void AM_AudioManager::saveSupportFiles()
{
    if (!filesystem) {
        // Logged, not thrown: this runs from destructors and after a learn on the audio thread.
        AM_STD::debugPrint("Assert failed at %s line %d: \"%s\"", kAssertSource, 2319, kNoFilesystem);
        return;
    }
    // Files are written only while a single instance exists. With two open, a completed learn
    // stays in the shared lists and this call does nothing.
    if (getInstanceRefCount() != 1 || !sharedInstance)
        return;
    char fileName[AM_MidiSharedState::kFileNameCapacity];
    assignFileName(pluginInfo, fileName);
    // Writing would block an audio thread, so it only leaves a request for the writer thread.
    // Collecting the names allocates and locks, so it is skipped here too; the names gathered by
    // startMIDILearn or loadSupportFiles are used.
    if (AM_Debug::isAudioThread()) {
        AM_MidiSupportFiles::requestWrite(*sharedInstance, filesystem, fileName);
        return;
    }
    AM_MidiControllerInput::refreshParameterNames(*this);
    AM_MidiSupportFiles::write(*sharedInstance, filesystem, fileName);
}

// ---------------------------------------------------------------------------------------------------------------
// MIDI program banks

void AM_AudioManager::loadPresetFile(const path& file)
{
    if (!filesystem)
        AM_Debug::assertFailed(kAssertSource, 6322, kNoFilesystem);
    AM_VirtualFilePtr handle = filesystem->open(file, AM_Filesystem::kRead);
    // Files that cannot be read, have an unsuitable size or carry another extension are passed
    // over without an error, and the engine keeps its state.
    if (!handle || handle->hasError())
        return;
    const int64_t size = handle->getSize();
    if (size <= 0 || size > kMaxPresetFileBytes) {
        if (size > kMaxPresetFileBytes)
            AM_STD::debugPrint("loadPresetFile: %s is too large", file.c_str('/'));
        return;
    }
    const bool tvq = hasExtension(file, "tvq");
    const bool fxp = hasExtension(file, "fxp");
    if (!tvq && !fxp)
        return;
    // The text is handed to setState straight from the file's buffer, so the handle has to stay
    // open until that call returns.
    char* text = handle->getContentBuffer();
    if (!text)
        return;
    // A tvq file is state text from its first byte. An fxp file of 100 bytes passes on the last
    // 40, and one of 60 bytes or fewer changes nothing.
    if (tvq) {
        setState(text, static_cast<int>(size), 0);
    } else if (size > 60) {
        // A program file: its 60-byte header comes before the text.
        setState(text + 60, static_cast<int>(size - 60), 0);
    }
}

// Each preset is loaded into the engine and packed from there, which overwrites the current state.
// The caller has to save it before and restore it afterwards, as scanMidiPrograms does.
void AM_AudioManager::loadMidiBank(const std::vector<path>& files, int bank, AM_MidiBankList* banks)
{
    if (!filesystem)
        AM_Debug::assertFailed(kAssertSource, 6268, kNoFilesystem);
    if (!banks || !paraMan)
        return;
    // Counts preset files only: folders and other files take no number, while a preset that yields
    // no packed data still uses one up, so the programs after it keep their place.
    int program = 0;
    for (const path& file : files) {
        if (filesystem->isDirectory(file) || !(hasExtension(file, "tvq") || hasExtension(file, "fxp")))
            continue;
        loadPresetFile(file);
        int length = 0;
        const uint8_t* packed = paraMan->packBinaryChunks(&length);
        if (packed && length > 0) {
            AM_MidiBankEntry entry;
            entry.file = file;
            const std::string fileName = file.filename().c_str('/');
            AM_STD::sprintv(entry.name, 63, "%d:%d %s", bank, program, fileName.c_str());
            entry.bank = bank;
            entry.program = program;
            // Four bytes beyond the reported length are copied as well, so 1000 becomes 1004. The
            // buffer of packBinaryChunks has to be readable that far.
            entry.packedSize = length + 4;
            // The block is held by a shared pointer, so copying the entry into the list shares the
            // packed data instead of duplicating it.
            entry.packed = std::shared_ptr<uint8_t[]>(new uint8_t[static_cast<size_t>(entry.packedSize)]);
            std::memcpy(entry.packed.get(), packed, static_cast<size_t>(entry.packedSize));
            banks->entries.push_back(entry);
        }
        ++program;
    }
}

void AM_AudioManager::scanMidiPrograms()
{
    // Every preset runs through the engine: its state is put back at the end.
    int length = 0;
    const char* state = getState(&length);
    std::vector<char> saved;
    if (state && length > 0) {
        // A copy is needed because the loads below change the engine's state. The added zero
        // terminates the text but is not part of the length given back to setState.
        saved.assign(state, state + length);
        saved.push_back(0);
    }

    AM_SharedInstance* shared = sharedInstance;
    if (shared && filesystem) {
        // The new list is built privately and published in one exchange. A missing programs folder
        // publishes an empty list and thereby drops the old programs.
        auto banks = std::make_unique<AM_MidiBankList>();
        const path folder(kProgramsFolder);
        if (filesystem->exists(folder)) {
            std::vector<path> listing = filesystem->list(folder);
            // A folder that holds just one loose file is not treated as a bank, while a single
            // subfolder is.
            const bool onlyOneFile = listing.size() == 1 && !filesystem->isDirectory(listing[0]);
            if (!listing.empty() && !onlyOneFile) {
                // Loose files form bank 0 and subfolders count from 1 in listing order: with one
                // file, Bass and Lead, Bass is bank 1 and Lead bank 2. A subfolder without presets
                // still takes its number.
                loadMidiBank(listing, 0, banks.get());
                int bank = 1;
                for (const path& entry : listing) {
                    if (!filesystem->isDirectory(entry))
                        continue;
                    loadMidiBank(filesystem->list(entry), bank, banks.get());
                    ++bank;
                }
            }
            // Taken after the slow loading, so the mutex is held only for the swap.
            std::lock_guard<std::mutex> lock(shared->midi.mutex);
            shared->pathList.swap(listing);
        }
        AM_MidiSupportFiles::rememberBankCache(*shared, *filesystem);
        // From here on program changes pick up the new list. Ownership passes to the shared
        // record, and the old list comes back to be deleted below.
        AM_MidiBankList* old = shared->bankList.exchange(banks.release());
        // Program changes on audio threads may still read the old list.
        if (AM_SharedInstanceTable::programSelectionsInProgress().load() != 0) {
            AM_SharedInstanceTable::bankScansWaiting().fetch_add(1);
            // The old list may be deleted only after the count has dropped to zero. A selection
            // that starts later reads the new pointer. This wait has no time limit, so the scan
            // must not run on an audio thread.
            while (AM_SharedInstanceTable::programSelectionsInProgress().load() != 0)
                std::this_thread::yield();
            AM_SharedInstanceTable::bankScansWaiting().fetch_sub(1);
        }
        // On the first scan there may be no old list; deleting a null pointer does nothing.
        delete old;
    }

    if (!saved.empty())
        setState(saved.data(), length, 0);
}
