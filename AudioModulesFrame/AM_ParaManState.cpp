// The parameter manager's state operations: the state text writer (createSetting, writeState), the binary
// chunks (writeBinaryChunks), the state text reader (readState), the packed parameter sets (packBinaryChunks,
// selectProgram) and the published-parameter table (setPublishedTable).
//
// The state text is outside input when it is read (host chunks, preset files, banks): every position is checked
// against the given length, counts and sizes read from it are capped, and the text is never read past its end.

#include "AM_Files/AM_FileObject.h"
#include "AM_Files/AM_FileService.h"
#include "AudioModulesFrame/AM_AudioMan.h"
#include "AudioModulesFrame/AM_BinaryChunk.h"
#include "AudioModulesFrame/AM_ParaMan.h"
#include "AudioModulesFrame/AM_PresetAdapter.h"
#include "AudioModulesFrame/AM_PrintableCodec.h"
#include "AudioModulesFrame/AM_PublishedParameters.h"
#include "AudioModulesFrame/AM_StateText.h"
#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"
#include "platform/files.h"
#include "foundation/AM_STD_Text.h"
#include "foundation/AM_Utf8.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Relaxed ordering makes this one read or write indivisible but orders nothing between fields, so
// two values read in a row may come from different moments. std::atomic_ref is used on a mutable
// object here, which is why callers holding a const AM_ParameterInfo cast the const away first.
template <class T> T loadShared(T& value) { return std::atomic_ref<T>(value).load(std::memory_order_relaxed); }
template <class T> void storeShared(T& value, T newValue)
{
    std::atomic_ref<T>(value).store(newValue, std::memory_order_relaxed);
}

// Rounds halves upward, also below zero: 2.5 gives 3, -1.5 gives -1. The value must fit an int,
// since the cast has no range check of its own.
int roundWhole(float value) { return static_cast<int>(std::floor(value + 0.5f)); }

// One flag bit serves both directions. The writer sets it on a data block whose line was written
// and writeBinaryChunks clears it. The reader sets it on every parameter, clears it on those the
// text names, and gives defaults to the rest. writeState therefore clears it everywhere before it
// starts.
constexpr uint32_t kChunkPending = AM_ParamFlag_TransientMark; // while writing; "not yet loaded" while reading
constexpr int kMaxChunkPayload = 1 << 24;  // a data block larger than this is not a block of this engine
constexpr int kMaxBinarySection = 1000000; // the reader's limit on an announced binary area
constexpr int kMaxReadDepth = 32;          // nested loads beyond this are refused (a load that loads itself)
constexpr int kMaxLineCharacters = 251;
constexpr int kMaxMapEntries = 4096;       // "#nm" / "#nv" counts read from a text are capped here
constexpr const char* kBinaryHeader =
    "\n\n// Section for ugly compressed binary Data\n// DON'T TOUCH THIS\n\n$$$$%d\n";
// Copied with its zero, 14 bytes, behind the decode buffer and compared after the load to detect a
// decoder that wrote too far.
constexpr const char* kDeadbeef = "DEADBEEF_HERE"; // 13 characters and a zero
constexpr const char* kMetaOpener = "/*@meta";     // the comment that holds the meta texts
constexpr int kMetaOpenerLength = 7;

// An atomic OR changes just the given bits, so a flag set by another thread at the same moment
// isn't lost as it could be with a separate load and store.
void setFlagBits(AM_ParameterInfo& p, uint32_t bits)
{
    std::atomic_ref<uint32_t>(p.flags).fetch_or(bits, std::memory_order_relaxed);
}
void clearFlagBits(AM_ParameterInfo& p, uint32_t bits)
{
    std::atomic_ref<uint32_t>(p.flags).fetch_and(~bits, std::memory_order_relaxed);
}

// A data block parameter keeps its size in bytes in maxValue. The negated comparison also sends
// NaN to 0, and the cap is applied before the cast, so a huge float never reaches the int
// conversion. 100.0 gives 100, and 2.9 gives 2.
int chunkPayloadSize(const AM_ParameterInfo& p)
{
    const float maximum = loadShared(const_cast<AM_ParameterInfo&>(p).maxValue);
    if (!(maximum > 0.0f))
        return 0;
    return maximum >= static_cast<float>(kMaxChunkPayload) ? kMaxChunkPayload : static_cast<int>(maximum);
}

// A value-name row as a terminated text.
void copyRow(char (&out)[33], const AM_ValueName& row)
{
    // A row is 32 bytes and may use all of them without a zero, hence the 33rd byte in the output.
    std::memcpy(out, row, 32);
    out[32] = 0;
}

// Escapes the two characters that would end or change a meta text when it is read back.
std::string escapeMetaText(const char* text, size_t length)
{
    std::string out;
    out.reserve(length + 8);
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\\' || c == '\'')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Position of needle in text[from, end), -1 when absent.
int findIn(const char* text, int from, int end, const char* needle)
{
    const int n = static_cast<int>(std::strlen(needle));
    for (int i = std::max(from, 0); i + n <= end; ++i)
        if (std::memcmp(text + i, needle, static_cast<size_t>(n)) == 0)
            return i;
    return -1;
}

// Drops spaces and tabs anywhere in the name. The reader's line loop removes them outside quotes,
// so "Mod Wheel" in a table arrives as "ModWheel" and can be matched only against names stripped
// the same way.
std::string removeBlanks(const char* text)
{
    std::string out;
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t')
            out.push_back(*text);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// Writer

class AM_StateTextWriter {
public:
    // Binds to one manager and one receiver for a single run. The manager isn't just read: writing
    // moves its current module to -1, adds to binaryAreaTotal and marks data blocks.
    AM_StateTextWriter(AM_ParaMan& manager, AM_SettingReportProc proc, void* userData)
        : m(manager), proc(proc), userData(userData)
    {
    }

    void run();

private:
    // The receiver gets a pointer into a string that the next formatted line overwrites, so it
    // must use or copy the text before it returns.
    void report(const std::string& text) { proc(&m, text.c_str(), userData); }
    template <class... A> void reportf(const char* format, A... args)
    {
        AM_STD::sprintv(line, format, args...);
        report(line);
    }
    void writeMetaBlock();
    void writeModuleHeader(int moduleIndex);
    void writeParameter(int index);
    // The value's name when the manager has a value-name list for the parameter and the value has a row.
    bool valueName(int index, int value, char (&out)[33], bool& hasList);

    AM_ParaMan& m;
    AM_SettingReportProc proc;
    void* userData;
    // Reused by every formatted line to avoid a new string for each one.
    std::string line;
    // 0 means that every module is written, so module 0 can't be chosen for a module preset.
    int selected = 0;
    int format = 1;
    // The number written for the next data block. It must count in the order in which
    // writeBinaryChunks later lays the blocks out, because the reader finds a block by this
    // position.
    int chunkNumber = 0;
};

// Writes nothing at all when the three texts are empty, and leaves out the label of an empty one.
// The layout is what readMetaBlock expects: label, newline, quoted text.
void AM_StateTextWriter::writeMetaBlock()
{
    static constexpr const char* kLabels[3] = {"Author:\n'", "Description:\n'", "Usage:\n'"};
    size_t lengths[3] = {};
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        const char* text = m.metaTexts[i].get();
        // The length is bounded by the buffer's capacity, so a text that fills its buffer without
        // a zero is still measured within it.
        lengths[i] = text ? strnlen(text, static_cast<size_t>(m.metaCapacities[i])) : 0;
        any = any || lengths[i] > 0;
    }
    if (!any)
        return;
    std::string block = "/*@meta\n\n";
    for (int i = 0; i < 3; ++i) {
        if (lengths[i] == 0)
            continue;
        block += kLabels[i];
        block += escapeMetaText(m.metaTexts[i].get(), lengths[i]);
        block += "'\n\n";
    }
    block += "*/\n\n";
    report(block);
}

// The "#cm=" line tells the reader which module the following parameter lines belong to, so it has
// to come before the module's first parameter. A missing module writes no header.
void AM_StateTextWriter::writeModuleHeader(int moduleIndex)
{
    AM_AudioObject* module = moduleIndex == m.getModuleIndex() ? &m : m.moduleAt(moduleIndex);
    if (!module)
        return;
    if (format == 2)
        reportf("\n/*\n\n\t%s\n\n*/\n\n", module->getLongName());
    // A short name has at most 7 characters.
    char name[8] = {};
    AM_Utf8::copyBounded(name, sizeof name, module->getShortName());
    if (selected) {
        // A module preset applies to every module of its kind: drop the instance digits.
        for (int k = 0; k < 2; ++k) {
            const size_t n = std::strlen(name);
            // Cuts up to two trailing characters at or below '@', which includes the digits:
            // "LFO12" becomes "LFO1" and then "LFO". The unsigned comparison keeps bytes above
            // 127, as in UTF-8 text, from counting as small values.
            if (n > 0 && static_cast<unsigned char>(name[n - 1]) <= '@')
                name[n - 1] = 0;
        }
    }
    reportf("#cm=%s\n", name);
}

// hasList and the result are separate answers: a value outside the rows returns false while
// hasList stays true. The caller then writes the number and, in format 2, a comment with an empty
// value name.
bool AM_StateTextWriter::valueName(int index, int value, char (&out)[33], bool& hasList)
{
    const AM_ValueName* names = nullptr;
    const int count = m.getValueNames(index, &names);
    hasList = count > 0 && names;
    if (!hasList || value < 0 || value >= count)
        return false;
    copyRow(out, names[value]);
    return true;
}

// Produces one line in the form applyParameter can parse for the same base type. In format 2 a
// "//" comment follows, which the reader drops. A type with no case here writes no line.
void AM_StateTextWriter::writeParameter(int j)
{
    AM_ParameterInfo& p = m.data->info[j];
    const char* shortName = p.shortName;
    const char* longName = p.longName;
    switch (p.baseType()) {
    case k_integer: {
        const int value = roundWhole(loadShared(m.data->values[j]));
        char name[33] = {};
        bool hasList = false;
        const bool named = valueName(j, value, name, hasList);
        char valueText[40];
        // A name is used only when the parameter asks for it and the value has a row. The quotes
        // tell the reader to look the text up in the value names and keep the blanks inside it.
        if ((p.flags & AM_ParamFlag_WriteByName) && named)
            AM_STD::sprintv(valueText, sizeof valueText, "'%s'", name);
        else
            AM_STD::sprintv(valueText, sizeof valueText, "%d", value);
        if (format != 2)
            reportf("%s=%s\n", shortName, valueText);
        else if (hasList)
            reportf("%s=%s\t\t\t\t// %s=%s\n", shortName, valueText, longName, name);
        else
            reportf("%s=%s\t\t\t\t// %s\n", shortName, valueText, longName);
        break;
    }
    case k_continuous:
    case k_xyCoordinate: {
        const double value = m.getParameterValue(j, false);
        if (format != 2)
            reportf("%s=%.2f\n", shortName, value);
        else
            reportf("%s=%.2f\t\t\t// %s\n", shortName, value, longName);
        break;
    }
    case k_complex: {
        if (format != 2)
            reportf("%s=%d\n", shortName, chunkNumber);
        else
            reportf("%s=%d\t\t\t\t// binary data for %s\n", shortName, chunkNumber, longName);
        // The state text holds just the block's number. The block itself is owed to the binary
        // section: its payload plus 16 header bytes are added to the total, so a block of 100
        // bytes counts 116. The mark tells writeBinaryChunks to emit it.
        m.binaryAreaTotal += chunkPayloadSize(p) + 16;
        setFlagBits(p, kChunkPending);
        ++chunkNumber;
        break;
    }
    case k_parameterReference: {
        const int target = roundWhole(loadShared(m.data->values[j]));
        // A reference holds the index of another parameter, and an index outside the table means
        // unassigned. The reader turns the module name "none" back into -1.
        if (target < 0 || target >= m.data->count) {
            if (format != 2)
                reportf("%s=none:assigned\n", shortName);
            else
                reportf("%s=none:assigned\t// %s\n", shortName, longName);
            break;
        }
        const AM_ParameterInfo& t = m.data->info[target];
        const int owner = t.moduleIndex;
        AM_AudioObject* module = owner == m.getModuleIndex() ? &m : m.moduleAt(owner);
        const char* moduleName = module ? module->getShortName() : "none";
        if (format != 2)
            reportf("%s=%s:%s\n", shortName, moduleName, t.shortName);
        else
            reportf("%s=%s:%s\t// %s\n", shortName, moduleName, t.shortName, longName);
        break;
    }
    default:
        break;
    }
}

// Emits the sections in the order the reader depends on: meta texts, product id and version, the
// two name tables, then the modules with their parameters. writeState runs it twice, once to
// measure and once to write, so a run starts its own chunk numbers at 0.
void AM_StateTextWriter::run()
{
    m.setCurrentModule(-1);
    selected = m.writtenModule();
    format = loadShared(m.patchFormat);
    // Both options thin preset files only: a host's save holds every module.
    const bool compression = m.writingPresetFile && loadShared(m.patchCompression) != 0;
    if (selected)
        AM_STD::debugPrint("ParaMan selectedModule: %d\n", selected);

    writeMetaBlock();
    const AM_PluginInfo* plugin = m.audioMan ? m.audioMan->getPluginInfo() : nullptr;
    // The id array is copied into a buffer one byte longer, so it ends in a zero even when the id
    // fills its array. Without plug-in information the line carries an empty id.
    char id[sizeof plugin->pluginId + 1] = {};
    if (plugin)
        std::memcpy(id, plugin->pluginId, sizeof plugin->pluginId);
    reportf("#AM=%s\n", id);
    reportf("#Vers=%X\n", static_cast<int>(m.stateVersion));
    report(std::endian::native == std::endian::big ? "#Endian=big\n" : "#Endian=little\n");
    if (format == 2)
        report("\n/*\n\n\tModulator Reference Table\n\n*/\n\n");
    // Selector parameters store a position in these tables. Writing the names with them lets the
    // reader translate a position: if the name at 1 here sits at 5 in the loading engine, a stored
    // 1 becomes 5.
    reportf("#nm=%d\n", m.modSourceCount);
    for (int s = 0; s < m.modSourceCount; ++s)
        reportf("#ms=%s\n", m.modSources[s].name);
    reportf("#nv=%d\n", m.modValueCount);
    for (int v = 0; v < m.modValueCount; ++v)
        reportf("#mv=%s\n", m.modValues[v].name);

    // INT_MIN serves as a value no module is expected to have, so the first parameter opens a
    // section.
    int previousModule = INT_MIN;
    bool skipModule = false;
    for (int j = 0; j < m.data->count; ++j) {
        const AM_ParameterInfo& p = m.data->info[j];
        const int moduleIndex = p.moduleIndex;
        if (selected && moduleIndex != selected)
            continue;
        // A section opens whenever the module index changes from one parameter to the next. The
        // choice to skip a module is made once at that point and holds for the run of parameters
        // that follows.
        if (moduleIndex != previousModule) {
            previousModule = moduleIndex;
            AM_AudioObject* module = moduleIndex == m.getModuleIndex() ? &m : m.moduleAt(moduleIndex);
            // A module that can't be found is left out. An inactive one is left out only with
            // compression on and no module selected: a chosen module is written even when
            // inactive.
            skipModule = !module || (compression && !selected && !module->isActive(moduleIndex));
            if (!skipModule)
                writeModuleHeader(moduleIndex);
        }
        if (skipModule)
            continue;
        const uint32_t flags = loadShared(const_cast<AM_ParameterInfo&>(p).flags);
        if (p.baseType() == k_meter || (flags & (AM_ParamFlag_ModulePresetOnly | AM_ParamFlag_NoState)))
            continue;
        writeParameter(j);
    }
}

// Sends the state text to proc piece by piece without storing it. It also marks the data blocks
// and adds to binaryAreaTotal, so a caller that needs the total resets it first, as writeState
// does before both of its passes.
void AM_ParaMan::createSetting(AM_SettingReportProc proc, void* userData)
{
    if (!proc) {
        AM_STD::debugPrint("AM_ParaMan::createSetting: inParamReportProc is NULL!\n");
        return;
    }
    if (!data)
        return;
    AM_StateTextWriter(*this, proc, userData).run();
}

// Lays out the marked blocks as 16 header bytes plus payload each, and returns the bytes used.
// Going through the table in index order, as the text writer does, makes the position of a block
// equal to the number in its text line. Each mark is cleared when its parameter is reached.
int AM_ParaMan::writeBinaryChunks(uint8_t* area, int capacity)
{
    if (!area || !data)
        return 0;
    const int selected = writtenModule();
    int written = 0;
    for (int j = 0; j < data->count; ++j) {
        AM_ParameterInfo& p = data->info[j];
        const uint32_t flags = loadShared(p.flags);
        if (!(flags & kChunkPending))
            continue;
        clearFlagBits(p, kChunkPending);
        if ((flags & (AM_ParamFlag_ModulePresetOnly | AM_ParamFlag_NoState)) || p.baseType() != k_complex ||
            (selected && p.moduleIndex != selected))
            continue;
        const int size = chunkPayloadSize(p);
        // The sum is made in 64 bits so it can't wrap. If a block doesn't fit, writing stops there
        // instead of trying smaller ones, since leaving one out would shift the numbers of those
        // behind it.
        if (static_cast<int64_t>(written) + 16 + size > capacity) {
            AM_STD::debugPrint("binary area full at parameter %d\n", j);
            break;
        }
        AM_BinaryChunkHeader header{AM_BinaryChunkMagic, size, std::bit_cast<uint32_t>(p.minValue),
                                    std::bit_cast<uint32_t>(p.defaultValue)};
        std::memcpy(area + written, &header, sizeof header);
        uint8_t* payload = area + written + 16;
        const void* block = audioMan ? audioMan->getParameterValueComplex(j) : nullptr;
        if (block) {
            std::memcpy(payload, block, static_cast<size_t>(size));
        } else {
            // The chunk keeps its place so the numbers of the later chunks stay right.
            AM_STD::debugPrint("dataPtr == NULL");
            std::memset(payload, 0, static_cast<size_t>(size));
        }
        written += 16 + size;
    }
    return written;
}

namespace {

// Writes the state as C source: a length and a char array, with a line break before every 32nd
// number. A missing folder or file name ends it with a debug message and has no effect on the
// state being written.
void writeStateDump(const AM_ProductNames& names, const char* state, int length)
{
    boost::shared_ptr<AM_String> path = getDataFileFolder(names, AM_DataFile_StateDump);
    boost::shared_ptr<AM_String> name = getDataFileName(names, AM_DataFile_StateDump);
    if (path->isEmpty() || name->isEmpty()) {
        AM_STD::debugPrint("can't do that file thing\n");
        return;
    }
    path->appendString(*name);
    std::string out;
    AM_STD::sprintv(out, "int initStateSize = %d;\n\n", length);
    out += "char init_state[] = {\n";
    char number[16];
    for (int i = 0; i < length; ++i) {
        if (i % 32 == 0)
            out += '\n';
        // Bytes are printed as signed numbers, so 0xFF appears as -1. The longest item is "-128,",
        // which fits the 16-character buffer.
        const int n = AM_STD::sprintv(number, sizeof number, "%d,", static_cast<int>(static_cast<signed char>(state[i])));
        out.append(number, static_cast<size_t>(n));
    }
    out += "\n};\n\n";
    // Replaced whole: a shorter dump leaves nothing of the one before, a failed one leaves it as it was.
    if (platform::replaceFileContent(AM_File(*path).nativePath(), out.data(), out.size()) != platform::kFileOk) {
        AM_STD::debugPrint("can't do that file thing\n");
        return;
    }
    AM_STD::debugPrint("\n\nBINARY STATE\n\n");
}

} // namespace

// Gives 0, meaning all modules, unless a preset file is being written. A negative selection also
// becomes 0. The text writer and the chunk writer both ask here, so they agree on which modules
// are in the state.
int AM_ParaMan::writtenModule()
{
    return writingPresetFile ? std::max(0, static_cast<int>(loadShared(selectedModule))) : 0;
}

int AM_ParaMan::readModule(int mode)
{
    // A host's load and every copy of the state apply whole, as with no module selected.
    return mode == 2 || readingPresetFile ? std::max(0, static_cast<int>(loadShared(selectedModule))) : 0;
}

// Marks the manager as reading a preset file for as long as the object lives, which makes
// readModule honour the selected module. The previous value is put back at the end, so these
// objects can nest. A null manager makes it do nothing.
AM_ParaMan::PresetFileRead::PresetFileRead(AM_ParaMan* manager) : manager(manager)
{
    if (!manager)
        return;
    previous = manager->readingPresetFile;
    manager->readingPresetFile = true;
}

AM_ParaMan::PresetFileRead::~PresetFileRead()
{
    if (manager)
        manager->readingPresetFile = previous;
}

// The flag has to be down again on every way out, including an exception. If it stayed up, a later
// host save would hold just the selected module or leave out inactive ones.
char* AM_ParaMan::writePresetFileState(int* outLength, const char* prefix)
{
    writingPresetFile = true;
    char* text = nullptr;
    try {
        text = writeState(outLength, prefix);
    } catch (...) {
        writingPresetFile = false;
        throw;
    }
    writingPresetFile = false;
    return text;
}

// Builds the complete state in the manager's own buffer and returns a pointer into it. The manager
// keeps ownership, and a later writeState or packBinaryChunks may overwrite or free that memory,
// so the caller copies what it wants to keep. Lines are measured first, then written, and the
// encoded binary section is appended last.
char* AM_ParaMan::writeState(int* outLength, const char* prefix)
{
    if (outLength)
        *outLength = 0;
    // Value 0 announces the start of a write and value 1 its end. Each return below sends the
    // closing message first, and a new return has to do the same.
    sendMessage(0, AM_Message_StateWrite, 0, nullptr);
    if (!data) {
        if (!stateBuffer) {
            stateCapacity = 16;
            stateBuffer = std::make_unique<char[]>(static_cast<size_t>(stateCapacity));
        }
        stateBuffer[0] = 0;
        sendMessage(0, AM_Message_StateWrite, 1, nullptr);
        return stateBuffer.get();
    }
    // Marks left by an unfinished write or read must not turn into chunks.
    for (int j = 0; j < data->count; ++j)
        clearFlagBits(data->info[j], kChunkPending);

    // Measure.
    int measured = 0;
    binaryAreaTotal = 0;
    createSetting(measureSettingLine, &measured);
    // Measuring sets the marks as well. They are removed here so that the writing pass alone
    // decides which blocks go into the binary section.
    for (int j = 0; j < data->count; ++j)
        clearFlagBits(data->info[j], kChunkPending);
    const int prefixLength = prefix ? static_cast<int>(std::strlen(prefix)) : 0;
    const int prefixPart = prefix ? prefixLength + 1 : 0;
    char header[128];
    const int headerLength = AM_STD::sprintv(header, sizeof header, kBinaryHeader, binaryAreaTotal);

    // The text area, then room for the binary section as the encoder may need it at most.
    auto binaryRoom = [&](int total) -> int64_t {
        return total > 0 ? headerLength + static_cast<int64_t>(AM_encodedTextMaxLength(total)) + 2 : 0;
    };
    // Rounds the text with its prefix and terminating zero up to a multiple of 4, then adds 16
    // spare bytes: 100 measured characters without a prefix give 104 + 16 = 120. The 64-bit sums
    // allow the size check below to see a total that an int couldn't hold.
    const int64_t textArea = ((static_cast<int64_t>(measured) + prefixPart + 1 + 3) & ~int64_t{3}) + 16;
    const int64_t needed = textArea + binaryRoom(binaryAreaTotal) + 2;
    if (needed > INT32_MAX / 2) {
        AM_STD::debugPrint("AM_ParaMan::writeState: state too large\n");
        sendMessage(0, AM_Message_StateWrite, 1, nullptr);
        return stateBuffer ? stateBuffer.get() : nullptr;
    }
    if (stateCapacity < needed) {
        // Twice the need is allocated so that a slightly larger state next time fits without a new
        // buffer. The old content isn't kept, because the whole text is written again.
        stateCapacity = static_cast<int>(2 * needed);
        stateBuffer = std::make_unique<char[]>(static_cast<size_t>(stateCapacity));
    }
    char* buffer = stateBuffer.get();
    std::memset(buffer, 0, static_cast<size_t>(stateCapacity));
    if (prefix) {
        std::memcpy(buffer, prefix, static_cast<size_t>(prefixLength));
        // The prefix becomes a line of its own: "abc" takes 4 bytes with its newline, and the
        // state text starts at offset 4.
        buffer[prefixLength] = '\n';
    }

    // Write.
    binaryAreaTotal = 0;
    // The receiver gets the capacity less a margin of 8 bytes. binaryRoom(0) is 0, so no space is
    // set aside for the binary section here; that need is checked once the real size is known.
    AM_SettingText text{buffer + prefixPart, 0,
                        static_cast<int>(stateCapacity - prefixPart - binaryRoom(0) - 8), false};
    createSetting(appendSettingLine, &text);
    if (text.overflow)
        AM_STD::debugPrint("AM_ParaMan::writeState: the state changed while it was written; cut\n");
    // The end of the text, counted with at least one zero and rounded up to a multiple of 4: with
    // no prefix, 100 characters give 104 and so do 103. Without a binary section this is the
    // reported length, so that length includes zero bytes.
    const int e = (prefixPart + text.length + 1 + 3) & ~3;
    int length = e;

    if (binaryAreaTotal > 0) {
        const int total = binaryAreaTotal;
        const int64_t chunkNeeded = 5 * static_cast<int64_t>(total);
        if (chunkCapacity < chunkNeeded) {
            chunkCapacity = static_cast<int>(chunkNeeded);
            chunkBuffer = std::make_unique<uint8_t[]>(static_cast<size_t>(chunkCapacity));
        }
        const int areaLength = writeBinaryChunks(chunkBuffer.get(), chunkCapacity);
        // The header is formatted again with the bytes really written. The reader takes this
        // number as the size to decode, and it can be smaller than the announced total.
        const int sectionHeader = AM_STD::sprintv(header, sizeof header, kBinaryHeader, areaLength);
        const int64_t finalNeeded = e + sectionHeader + static_cast<int64_t>(AM_encodedTextMaxLength(areaLength)) + 4;
        if (finalNeeded > stateCapacity) {
            // More chunks than measured: grow, keeping the text.
            auto grown = std::make_unique<char[]>(static_cast<size_t>(2 * finalNeeded));
            // buffer must be set to the new memory after the move, because the old block is freed
            // when stateBuffer takes over the grown one.
            std::memcpy(grown.get(), buffer, static_cast<size_t>(e));
            std::memset(grown.get() + e, 0, static_cast<size_t>(2 * finalNeeded - e));
            stateBuffer = std::move(grown);
            stateCapacity = static_cast<int>(2 * finalNeeded);
            buffer = stateBuffer.get();
        }
        // The section starts on the last byte of the rounded text area. With 100 characters and e
        // = 104, the text fills 0 to 99, the header starts at 103 and bytes 100 to 102 are still
        // zero.
        int at = e - 1;
        std::memcpy(buffer + at, header, static_cast<size_t>(sectionHeader));
        at += sectionHeader;
        const int encoded = encodeBinaryText(buffer + at, chunkBuffer.get(), areaLength);
        at += encoded;
        buffer[at++] = '\n';
        buffer[at] = 0;
        // Text and section join without zero bytes.
        for (int k = std::max(0, e - 1 - 8); k < e - 1 + 4; ++k)
            if (buffer[k] == 0)
                buffer[k] = '\n';
        length = e + sectionHeader + 2 + encoded;
    }

    if (audioMan && audioMan->getDebugFlag(3))
        writeStateDump(productNames, buffer, length);
    sendMessage(0, AM_Message_StateWrite, 1, nullptr);
    if (outLength)
        *outLength = length;
    return buffer;
}

// ---------------------------------------------------------------------------------------------------------------
// Reader

class AM_StateTextReader {
public:
    // Works directly in the caller's text, which must be writable: a missing terminating zero is
    // stored into it. The length covers the text and whatever raw bytes follow its zero.
    AM_StateTextReader(AM_ParaMan& manager, char* text, int length, int mode)
        : m(manager), text(text), length(length), mode(mode)
    {
    }

    void run();

private:
    int quotedTextEnd(int quote);
    int readMetaBlock(int position);
    void storeMetaTexts(const bool (&found)[3], const int (&from)[3], const int (&lengths)[3]);
    void checkProduct();
    void activateAdapter(PresetAdapter* found);
    void findBinaryArea();
    void lineLoop();
    void runScript(int& position);
    void processLine(char* line);
    void selectSection(const char* value);
    bool applyParameter(const char* name, char* value);
    void setValue(int index, float value, bool always);
    void developerOption(const char* name, const char* value);
    void defaultsPass();
    void markAll(bool on);
    int mapSource(const char* name);
    int mapValueEntry(const char* name);
    int findModuleByShortName(const char* name);
    int findParameterByShortNames(const char* moduleName, const char* parameterName);
    int parameterInModule(int module, const char* name, bool fromLast);
    const char* moduleShortName(int module);

    AM_ParaMan& m;
    char* text;
    int length;
    int mode;
    int end = 0;           // the terminating zero
    int headerSkipped = 0; // bytes of a "#pgm=" header line before text
    int lineNumber = 1;
    int selected = 0;
    // The first "#cm" line turns the undecided state into defaults when no module is selected. A
    // load for a selected module or in mode 2 starts at keep, so parameters the text doesn't name
    // hold their values.
    int defaultsMode = 0; // 0 undecided, 1 defaults, 2 keep
    int currentModule = -1;
    // Where the last parameter line matched. The next search starts right behind it, which makes
    // lines in table order match at the first try.
    int lastFound = -1;
    unsigned loadedVersion = 0;
    bool versionRead = false;
    bool metaFound[3] = {};
    bool haveSourceMap = false;
    std::vector<int> sourceMap;
    int sourceMapSize = 0;
    int sourcesRead = 0;
    bool haveValueMap = false;
    std::vector<int> valueMap;
    int valueMapSize = 0;
    int valuesRead = 0;
    PresetAdapter* adapter = nullptr;
    bool translateNames = false;
    std::unique_ptr<AM_StateScriptRunner> script;
    bool scriptTried = false;
    int level = 0;
    // Points into either the manager's buffer for this level or deepBuffer. It isn't owned here.
    uint8_t* levelBuffer = nullptr;
    int levelSize = 0;
    std::unique_ptr<uint8_t[]> deepBuffer; // for loads nested deeper than the manager's levels
    bool markerWritten = false;
    uint8_t* area = nullptr;
    int areaLength = 0;
};

const char* AM_StateTextReader::moduleShortName(int module)
{
    AM_AudioObject* object = module == m.getModuleIndex() ? &m : m.moduleAt(module);
    return object ? object->getShortName() : nullptr;
}

int AM_StateTextReader::findModuleByShortName(const char* name)
{
    for (int i = 0; i < m.moduleTableSize; ++i) {
        const char* candidate = moduleShortName(i);
        if (candidate && AM_STD::Strcmp(candidate, name) == 0)
            return i;
    }
    return -1;
}

// Searches the module's range in a circle. With first 10, count 4 and lastFound 12, it tries 13,
// 10, 11 and 12. Lines in table order match at once, and two parameters of the same short name are
// reached in turn by two lines.
int AM_StateTextReader::parameterInModule(int module, const char* name, bool fromLast)
{
    if (module < 0 || module >= m.moduleTableSize || m.moduleFirstParameter[module] < 0)
        return -1;
    const int first = m.moduleFirstParameter[module];
    const int count = m.moduleParameterCount[module];
    const int startAt = fromLast && lastFound >= first && lastFound < first + count ? lastFound - first + 1 : 0;
    for (int k = 0; k < count; ++k) {
        const int j = first + (startAt + k) % count;
        if (j < 0 || j >= m.data->count)
            continue;
        // strncmp alone would accept a longer name that agrees over the whole field, so the length
        // test refuses names that couldn't fit it.
        if (std::strncmp(m.data->info[j].shortName, name, sizeof m.data->info[j].shortName) == 0 &&
            std::strlen(name) < sizeof m.data->info[j].shortName) {
            if (fromLast)
                lastFound = j;
            return j;
        }
    }
    return -1;
}

// Searches from the start of the module and leaves lastFound alone, so resolving a reference
// doesn't disturb the order in which the parameter lines are matched.
int AM_StateTextReader::findParameterByShortNames(const char* moduleName, const char* parameterName)
{
    return parameterInModule(findModuleByShortName(moduleName), parameterName, false);
}

void AM_StateTextReader::markAll(bool on)
{
    for (int j = 0; j < m.data->count; ++j) {
        if (on)
            setFlagBits(m.data->info[j], kChunkPending);
        else
            clearFlagBits(m.data->info[j], kChunkPending);
    }
}

int AM_StateTextReader::quotedTextEnd(int quote)
{
    // The text ends at the first quote not escaped by a backslash (an even run of backslashes escapes itself,
    // not the quote); -1 when the text never ends.
    for (int k = quote + 1; k < end; ++k) {
        if (text[k] != '\'')
            continue;
        int backslashes = 0;
        // Counts the backslashes directly before the quote and stops at the opening quote. One
        // backslash makes the quote part of the text; two are an escaped backslash, and the quote
        // closes.
        while (k - 1 - backslashes > quote && text[k - 1 - backslashes] == '\\')
            ++backslashes;
        if (backslashes % 2 == 0)
            return k;
    }
    return -1;
}

int AM_StateTextReader::readMetaBlock(int position)
{
    // The block is the comment "/*@meta ... */" as the writer puts it. Labels count only outside quoted texts,
    // and the comment ends at the first "*/" outside them, so a text may hold labels, quotes and "*/".
    static constexpr const char* kLabels[3] = {"Author:", "Description:", "Usage:"};
    bool found[3] = {};
    int from[3] = {};
    int lengths[3] = {};
    int p = position + kMetaOpenerLength;
    auto countLines = [&](int first, int last) {
        for (int k = first; k < last; ++k)
            if (text[k] == '\n')
                ++lineNumber;
    };
    for (;;) {
        if (p >= end)
            break;
        if (text[p] == '*' && p + 1 < end && text[p + 1] == '/') {
            p += 2;
            break;
        }
        if (text[p] == '\'') {
            // A quoted text under no label is skipped whole; a quote that never closes is an ordinary character.
            const int close = quotedTextEnd(p);
            if (close < 0) {
                ++p;
                continue;
            }
            countLines(p, close);
            p = close + 1;
            continue;
        }
        int label = -1;
        for (int i = 0; i < 3 && label < 0; ++i) {
            const int n = static_cast<int>(std::strlen(kLabels[i]));
            if (p + n <= end && std::memcmp(text + p, kLabels[i], static_cast<size_t>(n)) == 0)
                label = i;
        }
        if (label < 0) {
            countLines(p, p + 1);
            ++p;
            continue;
        }
        int q = p + static_cast<int>(std::strlen(kLabels[label]));
        while (q < end && static_cast<unsigned char>(text[q]) < '!')
            ++q;
        countLines(p, q);
        const int close = q < end && text[q] == '\'' ? quotedTextEnd(q) : -1;
        if (close < 0) {
            p = q; // no text for this label
            continue;
        }
        found[label] = true;
        // Position and length exclude the quotes. For "Author:", a newline and 'Jo' starting at p,
        // the opening quote is at p + 8, the text starts at p + 9 and its length is 2. If a label
        // occurs twice, the later text wins.
        from[label] = q + 1;
        lengths[label] = close - (q + 1);
        countLines(q, close);
        p = close + 1;
    }
    if (mode == 0 || mode == 1)
        storeMetaTexts(found, from, lengths);
    return p;
}

void AM_StateTextReader::storeMetaTexts(const bool (&found)[3], const int (&from)[3], const int (&lengths)[3])
{
    // Sizes include room for the terminating zero, and 0 stands for a text that wasn't found.
    m.allocateMetaText(found[0] ? lengths[0] + 1 : 0, found[1] ? lengths[1] + 1 : 0, found[2] ? lengths[2] + 1 : 0);
    for (int i = 0; i < 3; ++i) {
        if (!found[i] || !m.metaTexts[i])
            continue;
        metaFound[i] = true;
        char* buffer = m.metaTexts[i].get();
        std::memset(buffer, 0, static_cast<size_t>(m.metaCapacities[i]));
        // The copy stops one byte short of the capacity, and the buffer was cleared before, so a
        // zero remains behind it. unescape needs that zero, because it gets no length.
        const int n = std::min(lengths[i], m.metaCapacities[i] - 1);
        std::memcpy(buffer, text + from[i], static_cast<size_t>(n));
        AM_STD::unescape(buffer);
    }
}

// begin() is called here and run() calls end() after the last line and the defaults, so the
// adapter sees the whole load. An adapter without defaults switches the load to keep: parameters
// the foreign text doesn't name stay as they are.
void AM_StateTextReader::activateAdapter(PresetAdapter* found)
{
    adapter = found;
    AM_STD::debugPrint("FOUND IT");
    adapter->begin();
    if (!adapter->hasDefaults()) {
        AM_STD::debugPrint("no defaults");
        defaultsMode = 2;
    }
}

// Looks for the product id before any line is read, since an adapter has to be in place when the
// first module name needs translating. The same id, or no "#AM=" in the searched range, leaves the
// load without an adapter.
void AM_StateTextReader::checkProduct()
{
    const int at = findIn(text, 0, std::max(0, end - 16), "#AM=");
    if (at < 0 || !m.audioMan)
        return;
    char id[37] = {};
    int n = 0;
    // The id ends at the first control character, such as the newline, or after 36 characters. The
    // zeroed 37-byte buffer keeps it terminated in both cases.
    for (int p = at + 4; p < end && n < 36 && static_cast<unsigned char>(text[p]) >= ' '; ++p)
        id[n++] = text[p];
    const AM_PluginInfo* plugin = m.audioMan->getPluginInfo();
    char own[sizeof plugin->pluginId + 1] = {};
    if (plugin)
        std::memcpy(own, plugin->pluginId, sizeof plugin->pluginId);
    if (AM_STD::Strcmp(id, own) == 0)
        return;
    AM_STD::debugPrint("seeking for a PresetAdapter for '%s'", id);
    if (PresetAdapter* found = m.audioMan->findPresetAdapter(id))
        activateAdapter(found);
}

// Must run before the lines are read, because a data block line looks its payload up in the area
// found here. The raw bytes are the first choice, and a text section that decodes replaces them.
// Without either, the area stays empty.
void AM_StateTextReader::findBinaryArea()
{
    // Without a section: the raw bytes after the terminating zero, from the next multiple of 4 (a state handed
    // over in binary form).
    const int raw = ((headerSkipped + end + 1 + 3) & ~3) - headerSkipped; // aligned as the host's buffer is
    if (raw < length) {
        area = reinterpret_cast<uint8_t*>(text) + raw;
        areaLength = length - raw;
    }
    for (int i = 0; i + 4 <= end - 50; ++i) {
        if (std::memcmp(text + i, "$$$$", 4) != 0)
            continue;
        int p = i + 4;
        int64_t size = 0;
        int digits = 0;
        while (p < end && text[p] >= '0' && text[p] <= '9') {
            // Adding digits stops once the size has passed the limit, so a very long run of digits
            // can't overflow. The remaining digits are still consumed.
            if (size <= kMaxBinarySection)
                size = size * 10 + (text[p] - '0');
            ++p;
            ++digits;
        }
        if (digits == 0 || size == 0) {
            AM_STD::debugPrint("couldn't determine max size of compressed binary chunk.../n");
            i += 3;
            continue;
        }
        if (size > kMaxBinarySection) {
            AM_STD::debugPrint("Horribly big number for binary chunk: %d/n",
                               static_cast<int>(std::min<int64_t>(size, INT32_MAX)));
            i += 3;
            continue;
        }
        const int bytes = static_cast<int>(size);
        // Each nesting level has its own buffer, because a load started from within another one
        // would otherwise overwrite blocks the outer load still has to read. The manager's buffers
        // are kept for later loads and replaced only when too small.
        if (level < AM_ParaMan::kStateLevels) {
            if (m.levelSizes[level] < bytes + 16) {
                m.levelBuffers[level] = std::make_unique<uint8_t[]>(static_cast<size_t>(bytes) + 16);
                m.levelSizes[level] = bytes + 16;
            }
            levelBuffer = m.levelBuffers[level].get();
        } else {
            deepBuffer = std::make_unique<uint8_t[]>(static_cast<size_t>(bytes) + 16);
            levelBuffer = deepBuffer.get();
        }
        levelSize = bytes;
        // The marker sits 2 bytes behind the announced size and takes 14, which uses up the 16
        // extra bytes. run() compares it at the end.
        std::memcpy(levelBuffer + bytes + 2, kDeadbeef, 14);
        markerWritten = true;
        int produced = 0;
        if (decodeBinaryText(levelBuffer, text + p, end - p, bytes, &produced)) {
            area = levelBuffer;
            areaLength = produced;
        }
        // The first section with a usable size settles the search, even when decoding fails. In
        // that case the raw area found above, if there is one, stays in use.
        return;
    }
}

// Translates a source name from the file into an index of the current table. It tries the exact
// name, then the name without blanks, then a renamed counterpart. An unknown name gives 0, the
// same index as the first entry.
int AM_StateTextReader::mapSource(const char* name)
{
    const int count = m.modSourceCount;
    const std::string bare = removeBlanks(name);
    auto match = [&](const std::string& candidate) -> int {
        for (int s = 0; s < count; ++s)
            if (candidate == m.modSources[s].name)
                return s;
        for (int s = 0; s < count; ++s)
            if (candidate == removeBlanks(m.modSources[s].name))
                return s;
        return -1;
    };
    for (int s = 0; s < count; ++s)
        if (AM_STD::Strcmp(name, m.modSources[s].name) == 0)
            return s;
    // The pairs work in both directions: "Pressure" is tried as "ATouch" when the table has no
    // "Pressure", and the reverse. The name as written goes first, so a table that holds it is
    // never overruled by its counterpart.
    static constexpr const char* kLegacy[][2] = {
        {"ArpModulator", "ArpMod"}, {"Pressure", "ATouch"}, {"KeyFollow", "KeyFol"}, {"Voice", "StackVoice"}};
    std::string candidate = bare;
    for (const auto& pair : kLegacy) {
        if (bare == pair[0])
            candidate = pair[1];
        else if (bare == pair[1])
            candidate = pair[0];
    }
    int found = match(bare);
    if (found < 0 && candidate != bare)
        found = match(candidate);
    if (found < 0 && bare == "KeyFollow2")
        found = match("KeyFollow");
    if (found < 0) {
        AM_STD::debugPrint("Can't find '%s'\n", name);
        return 0;
    }
    return found;
}

int AM_StateTextReader::mapValueEntry(const char* name)
{
    for (int v = 0; v < m.modValueCount; ++v)
        if (AM_STD::Strcmp(name, m.modValues[v].name) == 0)
            return v;
    const std::string bare = removeBlanks(name);
    for (int v = 0; v < m.modValueCount; ++v)
        if (bare == removeBlanks(m.modValues[v].name))
            return v;
    return 0;
}

// Decides where the following parameter lines go. A section that doesn't apply or isn't known sets
// the module to -1, and its parameter lines are then skipped.
void AM_StateTextReader::selectSection(const char* value)
{
    if (selected) {
        // A module preset: "LFO" and "LFO1" both apply to the selected module LFO2.
        const char* own = moduleShortName(selected);
        char name[kMaxLineCharacters + 1];
        std::strncpy(name, value, sizeof name - 1);
        name[sizeof name - 1] = 0;
        const size_t n = std::strlen(name);
        if (own && n == std::strlen(own) && n > 0)
            name[n - 1] = 0;
        const bool applies = own && name[0] != 0 && std::strncmp(own, name, std::strlen(name)) == 0;
        currentModule = applies ? selected : -1;
    } else {
        // The marks are set at the first section, before any parameter line can be applied. An
        // earlier "#defaults=no" or an adapter without defaults has already set the mode to 2, and
        // nothing is marked.
        if (defaultsMode == 0) {
            defaultsMode = 1;
            markAll(true);
        }
        const char* name = value;
        if (AM_STD::Strcmp(name, "COsc1") == 0)
            name = "OSC1";
        else if (AM_STD::Strcmp(name, "COsc2") == 0)
            name = "OSC2";
        translateNames = adapter ? adapter->translateModule(name) : false;
        currentModule = findModuleByShortName(name);
    }
    m.setCurrentModule(currentModule);
}

// Skips a value that is already set, so the host hears about real changes only. With always, the
// value is set and reported even when it looks the same.
void AM_StateTextReader::setValue(int index, float value, bool always)
{
    if (!always && value == m.getParameterValue(index, false))
        return;
    m.setParam(index, value, m.currentSampleRate(), false);
    if (m.audioMan)
        m.audioMan->callHostCallback(AM_HostNotify_ParameterChanged, index);
}

// Returns true when the module has a parameter of that name, even if its value is refused or
// unreadable. False lets processLine go on and try the line as an option.
bool AM_StateTextReader::applyParameter(const char* lineName, char* value)
{
    const char* name = lineName;
    if (translateNames && adapter) {
        if (const char* translated = adapter->translateParameter(lineName))
            name = translated;
    }
    const int j = parameterInModule(currentModule, name, true);
    if (j < 0)
        return false;
    AM_ParameterInfo& p = m.data->info[j];
    // The mark goes before the checks below, so a parameter that is named but not applied keeps
    // its value instead of getting its default.
    clearFlagBits(p, kChunkPending);
    const uint32_t flags = loadShared(p.flags);
    const int type = p.baseType();
    // Song parameters are taken in mode 1 alone and module preset parameters in mode 2 alone.
    // Meters and parameters without state are never taken from a text.
    if (((flags & AM_ParamFlag_SongOnly) && mode != 1) || type == k_meter || (flags & AM_ParamFlag_NoState) ||
        ((flags & AM_ParamFlag_ModulePresetOnly) && mode != 2))
        return true;

    switch (type) {
    case k_integer: {
        float result;
        if (value[0] == '\'') {
            char* name = value + 1;
            if (char* close = std::strchr(name, '\''))
                *close = 0;
            const AM_ValueName* rows = nullptr;
            const int count = m.getValueNames(j, &rows);
            int position = -1;
            for (int r = 0; rows && r < count; ++r) {
                char row[33];
                copyRow(row, rows[r]);
                if (AM_STD::Strcmp(row, name) == 0) {
                    position = r;
                    break;
                }
            }
            result = position >= 0 ? static_cast<float>(position) + loadShared(p.minValue) : 0.0f;
        } else {
            int number = roundWhole(m.getParameterValue(j, false));
            AM_STD::AtoI(value, number);
            if (flags & AM_ParamFlag_ValueSelector) {
                // A value-entry selector counts in the file's value table.
                number = haveValueMap && number >= 0 && number < valueMapSize ? valueMap[number] : 0;
            } else if (flags & AM_ParamFlag_ModSelector) {
                number = haveSourceMap && number >= 0 && number < sourceMapSize ? sourceMap[number] : 0;
            }
            result = static_cast<float>(number);
        }
        setValue(j, result, false);
        break;
    }
    case k_continuous:
    case k_xyCoordinate: {
        float number = m.getParameterValue(j, false);
        AM_STD::AtoF(value, number);
        // An infinite or undefined number from the text is dropped here and the parameter keeps
        // its value.
        if (std::isfinite(number))
            setValue(j, number, false);
        break;
    }
    case k_complex: {
        int chunk = -1;
        AM_STD::AtoI(value, chunk);
        int size = 0;
        uint8_t* payload = findBinaryChunk(area, areaLength, chunk, &size, (flags & AM_ParamFlag_ByteString) != 0);
        if (!payload) {
            AM_STD::debugPrint("CHUNK IS NULL\n");
            break;
        }
        if (size <= 0)
            break; // an empty chunk carries nothing (size 0 would mean "the whole block" to the engine)
        if (p.type == AM_ParamType_TextBlock && !std::memchr(payload, 0, static_cast<size_t>(size)))
            payload[size - 1] = 0; // a text block stays a terminated text
        if (m.audioMan)
            m.audioMan->setParameterValueComplex(j, payload, size);
        break;
    }
    case k_parameterReference: {
        char moduleName[kMaxLineCharacters + 1];
        std::strncpy(moduleName, value, sizeof moduleName - 1);
        moduleName[sizeof moduleName - 1] = 0;
        const char* parameterName = "";
        // Looks for the colon in the first 8 characters, which is enough for a short name of at
        // most 7. "LFO1:Rate" is split at index 4. Without a colon there the parameter name stays
        // empty.
        for (int k = 0; k < 8 && moduleName[k]; ++k)
            if (moduleName[k] == ':') {
                moduleName[k] = 0;
                parameterName = moduleName + k + 1;
                break;
            }
        if (AM_STD::Strcmp(moduleName, "none") == 0) {
            // Forced, so unassigning is passed on even when the parameter already reads -1.
            setValue(j, -1.0f, true);
            break;
        }
        const int target = findParameterByShortNames(moduleName, parameterName);
        if (target < 0) {
            AM_STD::debugPrint("Arrrg, no Param found : '%s:%s'\n", moduleName, parameterName);
            break;
        }
        setValue(j, static_cast<float>(target), false);
        break;
    }
    default:
        break;
    }
    return true;
}

// These lines work only when the manager allows state options and the value is exactly YES. They
// can switch a flag on but not off.
void AM_StateTextReader::developerOption(const char* name, const char* value)
{
    if (!m.stateOptions || !m.audioMan || AM_STD::Strcmp(value, "YES") != 0)
        return;
    if (AM_STD::Strcmp(name, "!EDITOR") == 0) {
        m.audioMan->setDebugFlag(0, 1);
    } else if (AM_STD::Strcmp(name, "!BLOCK_LATENCY_OFF") == 0) {
        AM_STD::debugPrint("BLOCK_LATENCY_OFF");
        m.audioMan->setDebugFlag(1, 1);
    } else if (AM_STD::Strcmp(name, "!PRINT_PUBLIC_PARAMS") == 0) {
        m.audioMan->setDebugFlag(2, 1);
    } else if (AM_STD::Strcmp(name, "!PRINT_BINARY_STATE") == 0) {
        m.audioMan->setDebugFlag(3, 1);
    }
}

// Splits the line at its first '=', so a value may contain more of them. Lines without '=' or with
// an empty value do nothing, which covers blank lines and what remains of comments.
void AM_StateTextReader::processLine(char* line)
{
    char* equals = std::strchr(line, '=');
    if (!equals)
        return;
    *equals = 0;
    const char* name = line;
    char* value = equals + 1;
    if (value[0] == 0)
        return;

    if (AM_STD::Strcmp(name, "#nm") == 0) {
        int n = 0;
        AM_STD::AtoI(value, n);
        // The announced count sizes the map, so it is clamped first. Entries start at 0, and those
        // with no "#ms" line to fill them keep pointing at source 0.
        sourceMapSize = std::clamp(n, 0, kMaxMapEntries);
        sourceMap.assign(static_cast<size_t>(sourceMapSize), 0);
        haveSourceMap = true;
        sourcesRead = 0;
        if (n == 13 && !adapter && m.audioMan && m.audioMan->getPluginInfo() &&
            AM_STD::Strcmp(m.audioMan->getPluginInfo()->pluginId, "OsmundraVA") == 0) {
            if (PresetAdapter* found = m.audioMan->findPresetAdapter("Hembrik")) {
                AM_STD::debugPrint("importing Hembrik preset into OsmundraVA\n");
                activateAdapter(found);
            }
        }
    } else if (AM_STD::Strcmp(name, "#ms") == 0) {
        // Surplus names are ignored. Names before any "#nm" line are too, since the size is still
        // 0 then.
        if (sourcesRead < sourceMapSize) {
            sourceMap[static_cast<size_t>(sourcesRead)] = mapSource(value);
            ++sourcesRead;
        }
    } else if (AM_STD::Strcmp(name, "#nv") == 0) {
        int n = 0;
        AM_STD::AtoI(value, n);
        valueMapSize = std::clamp(n, 0, kMaxMapEntries);
        valueMap.assign(static_cast<size_t>(valueMapSize), 0);
        haveValueMap = true;
        valuesRead = 0;
    } else if (AM_STD::Strcmp(name, "#mv") == 0) {
        if (valuesRead < valueMapSize) {
            valueMap[static_cast<size_t>(valuesRead)] = mapValueEntry(value);
            ++valuesRead;
        }
    } else if (AM_STD::Strcmp(name, "#defaults") == 0) {
        if (AM_STD::Strcmp(value, "no") == 0) {
            // Marks exist only if defaults were already on. Removing them and changing the mode
            // keeps defaultsPass from running for this load.
            if (defaultsMode == 1)
                markAll(false);
            defaultsMode = 2;
        } else if (AM_STD::Strcmp(value, "yes") == 0) {
            // Marks every parameter again, including those already read, and these would then be
            // reset at the end. Such a line therefore belongs before the parameters when it
            // follows a "no".
            if (defaultsMode != 1)
                markAll(true);
            defaultsMode = 1;
        }
    } else if (AM_STD::Strcmp(name, "#Vers") == 0) {
        int version = 0;
        AM_STD::XtoI(value, version);
        if (version != 0) {
            loadedVersion = static_cast<unsigned>(version);
            versionRead = true;
        }
    } else if (AM_STD::Strcmp(name, "#patchname") == 0) {
        const int named = m.firstOwnIndex + m.localCore(AM_ParaMan::Core_PName);
        if (AM_STD::Strcmp(value, "no") == 0)
            m.setParam(named, 0.0f, m.currentSampleRate(), true);
        else if (AM_STD::Strcmp(value, "yes") == 0)
            m.setParam(named, 1.0f, m.currentSampleRate(), true);
    } else if (AM_STD::Strcmp(name, "#cm") == 0) {
        selectSection(value);
    } else {
        // Header lines without a branch above, such as "#Endian=little", also arrive here and pass
        // through without effect while no module is chosen.
        if (currentModule >= 0 && applyParameter(name, value))
            return;
        if (name[0] == '!')
            developerOption(name, value);
    }
}

// Called with position on the '<' of "<?" and leaves it behind the section. The runner is created
// at the first section and reused for later ones in the same text; if none can be made, that isn't
// tried again.
void AM_StateTextReader::runScript(int& position)
{
    AM_STD::debugPrint("start Compile in line %d\n", lineNumber);
    if (!scriptTried) {
        scriptTried = true;
        script = AM_getStateScriptRunnerFactory()(m);
    }
    const int sectionStart = position + 2;
    const int available = end - sectionStart;
    if (script) {
        m.setReadPosition(sectionStart);
        // The clamp keeps the new position between the section's start and the end of the text,
        // whatever count the runner returns.
        const int consumed = std::clamp(script->compileAndRun(text + sectionStart, lineNumber, available), 0,
                                        available);
        lineNumber = std::max(lineNumber, script->getLine());
        position = sectionStart + consumed;
        return;
    }
    // No runner: the section is skipped.
    int p = sectionStart;
    while (p < end && !(text[p] == '?' && p + 1 < end && text[p + 1] == '>')) {
        if (text[p] == '\n')
            ++lineNumber;
        ++p;
    }
    // Moves behind the "?>", or to the end of the text when the section is never closed.
    position = p < end ? p + 2 : end;
}

// Cuts the text into lines without comments, scripts and unquoted blanks, and hands each to
// processLine. A comment or script doesn't end the line it stands in, so "Cut=5" followed by a
// comment is still one line. The quote state starts anew with every line.
void AM_StateTextReader::lineLoop()
{
    int position = 0;
    char line[kMaxLineCharacters + 1];
    bool endOfText = false;
    while (!endOfText && position < end) {
        int n = 0;
        bool quoted = false;
        for (;;) {
            if (position >= end) {
                endOfText = true;
                break;
            }
            const char c = text[position];
            const char next = position + 1 < end ? text[position + 1] : 0;
            if (n == kMaxLineCharacters) {
                // The character after a full line is dropped and ends it; the rest is read as a new line.
                if (c == '\n')
                    ++lineNumber;
                ++position;
                break;
            }
            if (c == '\n') {
                ++lineNumber;
                ++position;
                break;
            }
            // A carriage return ends the line but isn't counted. In a CR LF pair the line feed
            // then ends an empty line and counts it, so the pair counts once.
            if (c == '\r') {
                ++position;
                break;
            }
            if (c == '/' && next == '/') {
                while (position < end && text[position] != '\n' && text[position] != '\r')
                    ++position;
                continue;
            }
            if (c == '/' && next == '*' && position + kMetaOpenerLength <= end &&
                std::memcmp(text + position, kMetaOpener, static_cast<size_t>(kMetaOpenerLength)) == 0) {
                position = readMetaBlock(position);
                continue;
            }
            if (c == '/' && next == '*') {
                position += 2;
                while (position < end && !(text[position] == '*' && position + 1 < end && text[position + 1] == '/')) {
                    if (text[position] == '\n')
                        ++lineNumber;
                    ++position;
                }
                position = position < end ? position + 2 : end;
                continue;
            }
            if (c == '<') {
                if (next == '?')
                    runScript(position);
                else
                    ++position;
                continue;
            }
            // Matches the last two of the four signs. In "$$$$420" the first two are stored as
            // ordinary characters, because a '$' still stands two or three places on; the third
            // sees '$', '4' and '2' and stops the reading.
            if (c == '$' && next == '$' && position + 3 < end && text[position + 2] != '$' &&
                text[position + 3] != '$') {
                endOfText = true; // the binary section begins
                break;
            }
            if ((c == ' ' || c == '\t') && !quoted) {
                ++position;
                continue;
            }
            if (c == '\'')
                quoted = !quoted;
            line[n++] = c;
            ++position;
        }
        line[n] = 0;
        processLine(line);
    }
}

// Brings everything the text didn't mention to a known state: missing meta texts are cleared, the
// version read is stored and parameters still marked get their defaults. It runs after all lines,
// because until then a mark may still be removed.
void AM_StateTextReader::defaultsPass()
{
    for (int i = 0; i < 3; ++i)
        if (!metaFound[i] && m.metaTexts[i])
            std::memset(m.metaTexts[i].get(), 0, static_cast<size_t>(m.metaCapacities[i]));
    if (versionRead)
        m.setStateVersion(loadedVersion, false);
    for (int j = 0; j < m.data->count; ++j) {
        AM_ParameterInfo& p = m.data->info[j];
        const uint32_t flags = loadShared(p.flags);
        if (!(flags & kChunkPending))
            continue;
        clearFlagBits(p, kChunkPending);
        if (flags & (AM_ParamFlag_SongOnly | AM_ParamFlag_NoState | AM_ParamFlag_ModulePresetOnly))
            continue;
        const int type = p.baseType();
        if (type == k_integer || type == k_continuous || type == k_xyCoordinate || type == k_parameterReference)
            setValue(j, loadShared(p.defaultValue), false);
        else if (p.type == AM_ParamType_TextBlock && m.audioMan && chunkPayloadSize(p) >= 4)
            m.audioMan->setParameterValueComplex(j, "...", 4);
    }
}

// The order matters: the product check picks the adapter, the binary area is located, then the
// lines are read, then defaults are given. The manager's module, read position and read module are
// saved and put back, since a load can run inside another one.
void AM_StateTextReader::run()
{
    // The text ends at its first zero byte; one is put at the last position when none lies within length.
    const void* zero = std::memchr(text, 0, static_cast<size_t>(length));
    if (zero) {
        end = static_cast<int>(static_cast<const char*>(zero) - text);
    } else {
        end = length - 1;
        text[end] = 0;
    }
    // A host's "#pgm=" header line carries the program name, not state: whatever the name holds (a script's
    // opening, a comment, "#AM=") is never read as state text.
    if (end >= 5 && std::memcmp(text, "#pgm=", 5) == 0) {
        const void* lineEnd = std::memchr(text, '\n', static_cast<size_t>(end));
        const int header = lineEnd ? static_cast<int>(static_cast<const char*>(lineEnd) - text) + 1 : end;
        // All offsets from here on count from behind the header. Its length is remembered because
        // the raw binary area is aligned to the original start.
        text += header;
        length -= header;
        end -= header;
        headerSkipped = header;
    }

    const int depth = m.stateInfoLevel.fetch_add(1) + 1;
    // The counter goes up before the test and must come down on this way out too, or the refused
    // load would use up one level for good. With the limit at 32, the 33rd nested load is refused.
    if (depth > kMaxReadDepth) {
        AM_STD::debugPrint("stateInfoLevel exceeds limit: load refused at depth %d\n", depth);
        m.stateInfoLevel.fetch_sub(1);
        return;
    }
    if (depth > AM_ParaMan::kStateLevels)
        AM_STD::debugPrint("stateInfoLevel exceeds limit");
    level = std::max(depth - 1, 0);
    if (mode == 0 || mode == 1)
        m.cancelPendingRamps();
    const int savedModule = m.getCurrentModule();
    const int savedPosition = m.getReadPosition();
    const int savedReadModule = m.stateReadModule;
    selected = m.readModule(mode);
    m.stateReadModule = selected;
    loadedVersion = m.stateVersion;

    if ((mode == 0 || mode == 1) && !selected)
        checkProduct();
    // Keeps parameters the text doesn't name, since it describes one module or was loaded in mode
    // 2. A "#defaults=yes" line can still change this.
    if (selected || mode == 2)
        defaultsMode = 2;
    m.setParam(m.firstOwnIndex + m.localCore(AM_ParaMan::Core_PName), 1.0f, m.currentSampleRate(), true);
    findBinaryArea();
    lineLoop();
    if (defaultsMode == 1)
        defaultsPass();

    script.reset();
    if (adapter) {
        const bool immediate = m.getImmediateFlag();
        // The adapter's closing changes are made with the immediate flag up, and the caller's
        // setting is put back afterwards.
        m.setImmediateFlag(true);
        adapter->end();
        m.setImmediateFlag(immediate);
    }
    if (mode != 2)
        m.setImmediateUntilNextBlock();
    m.setCurrentModule(savedModule);
    m.setReadPosition(savedPosition);
    m.stateReadModule = savedReadModule;
    if (markerWritten && std::memcmp(levelBuffer + levelSize + 2, kDeadbeef, 14) != 0) {
        char seen[14];
        std::memcpy(seen, levelBuffer + levelSize + 2, 13);
        seen[13] = 0;
        AM_STD::debugPrint("Deadbeef %d: '%s'", level, seen);
    }
    // Balances the increment at the start. It comes last because the level's buffer belongs to
    // this load until then.
    m.stateInfoLevel.fetch_sub(1);
}

// Applies a state text to the manager and may change the text while doing so. Nothing is read
// without a parameter table, an empty length or a null text.
void AM_ParaMan::readState(char* text, int length, int mode)
{
    if (!text || length <= 0 || !data) {
        AM_STD::debugPrint("AM_ParaMan::readState: nothing to read\n");
        return;
    }
    AM_StateTextReader(*this, text, length, mode).run();
}

// ---------------------------------------------------------------------------------------------------------------
// Packed parameter sets

uint8_t* AM_ParaMan::packBinaryChunks(int* outLength)
{
    if (outLength)
        *outLength = 0;
    setCurrentModule(-1);
    if (!data)
        return nullptr;

    // Which parameters go in, and the bytes they take.
    struct Item {
        int index;
        int size; // payload bytes
    };
    std::vector<Item> items;
    // Sizes are added up before anything is written, so the buffer is allocated once and putRecord
    // needs no bounds check. A change to what is written below must be matched in this count.
    int64_t bytes = AM_packedRecordBytes(4); // the version record
    int previousModule = INT_MIN;
    bool moduleActive = true;
    for (int j = 0; j < data->count; ++j) {
        const AM_ParameterInfo& p = data->info[j];
        const uint32_t flags = loadShared(const_cast<AM_ParameterInfo&>(p).flags);
        const int type = p.baseType();
        if (type == k_meter || (flags & (AM_ParamFlag_ModulePresetOnly | AM_ParamFlag_NoState | AM_ParamFlag_SongOnly)))
            continue;
        if (p.moduleIndex != previousModule) {
            previousModule = p.moduleIndex;
            AM_AudioObject* module = p.moduleIndex == getModuleIndex() ? this : moduleAt(p.moduleIndex);
            moduleActive = module && module->isActive(p.moduleIndex);
        }
        if (!moduleActive)
            continue;
        if (j >= AM_PackedFirstReservedIndex)
            break; // record indices are 16 bits
        int size = 4;
        if (type == k_complex) {
            size = chunkPayloadSize(p);
            // A record's size field has 16 bits, and size 0 marks the end of the list. A block of
            // either kind can't be expressed, so it is left out.
            if (size == 0 || size > 0xFFFF) {
                AM_STD::debugPrint("packBinaryChunks: data block %d of %d bytes left out\n", j, size);
                continue;
            }
        } else if (type != k_integer && type != k_continuous && type != k_xyCoordinate &&
                   type != k_parameterReference) {
            continue;
        }
        items.push_back({j, size});
        bytes += AM_packedRecordBytes(size);
    }
    // The end record, and the tail the program banks copy with the list.
    const int64_t needed = ((bytes | 3) + 21 + 16 + 3) & ~int64_t{3};
    if (needed > INT32_MAX / 2) {
        AM_STD::debugPrint("packBinaryChunks: too large\n");
        return nullptr;
    }
    if (stateCapacity < needed) {
        stateCapacity = static_cast<int>(needed);
        stateBuffer = std::make_unique<char[]>(static_cast<size_t>(stateCapacity));
    }
    uint8_t* buffer = reinterpret_cast<uint8_t*>(stateBuffer.get());
    std::memset(buffer, 0, static_cast<size_t>(stateCapacity));

    int offset = 0;
    auto putRecord = [&](uint16_t index, const void* payload, int size) {
        const AM_PackedRecordHeader header{static_cast<uint16_t>(size), index};
        std::memcpy(buffer + offset, &header, sizeof header);
        std::memcpy(buffer + offset + 4, payload, static_cast<size_t>(size));
        offset += AM_packedRecordBytes(size);
    };
    const uint32_t version = stateVersion;
    putRecord(AM_PackedVersionIndex, &version, 4);
    for (const Item& item : items) {
        const AM_ParameterInfo& p = data->info[item.index];
        const int type = p.baseType();
        if (type == k_complex) {
            const void* block = audioMan ? audioMan->getParameterValueComplex(item.index) : nullptr;
            // A block that has gone missing is skipped without a placeholder. Records carry their
            // own index, so the others keep their meaning, unlike the numbered chunks in the state
            // text.
            if (!block)
                continue;
            putRecord(static_cast<uint16_t>(item.index), block, item.size);
            continue;
        }
        const float value = type == k_integer ? loadShared(data->values[item.index])
                                              : getParameterValue(item.index, false);
        putRecord(static_cast<uint16_t>(item.index), &value, 4);
    }
    // The size word 0 that ends the list is already there (the buffer was cleared).
    if (outLength)
        *outLength = (offset | 3) + 17;
    return buffer;
}

// For lists whose length isn't known. Reading then stops at the size 0 record alone, so the list
// must contain one.
void AM_ParaMan::selectProgram(const uint8_t* packed) { selectProgram(packed, INT_MAX); }

// Applies a packed list record by record with the immediate flag up, then restores the flag.
// Parameters without a record keep their values, because this path gives no defaults.
void AM_ParaMan::selectProgram(const uint8_t* packed, int length)
{
    if (!packed || !data || length < 4)
        return;
    cancelPendingRamps();
    const bool immediate = getImmediateFlag();
    setImmediateFlag(true);
    const float rate = currentSampleRate();
    int64_t offset = 0;
    while (offset + 4 <= length) {
        AM_PackedRecordHeader header;
        std::memcpy(&header, packed + offset, sizeof header);
        if (header.size == 0)
            break;
        const uint8_t* payload = packed + offset + 4;
        // A record that claims more bytes than are left ends the reading, and those before it stay
        // applied. The sum is made in 64 bits because offset is, so a length of INT_MAX causes no
        // overflow.
        if (offset + 4 + header.size > length)
            break;
        if (header.index == AM_PackedVersionIndex) {
            if (header.size >= 4) {
                uint32_t version;
                std::memcpy(&version, payload, 4);
                setStateVersion(version, false);
            }
        } else if (header.index < AM_PackedFirstReservedIndex && header.index < data->count) {
            const int index = header.index;
            const int type = data->info[index].baseType();
            // Plain values must be exactly 4 bytes, the size of the float that packBinaryChunks
            // stores. A record of another size, or an index beyond the table, is passed over.
            if ((type == k_integer || type == k_continuous || type == k_xyCoordinate ||
                 type == k_parameterReference) &&
                header.size == 4) {
                float value;
                std::memcpy(&value, payload, 4);
                // The value is read back after setting and compared with the one before, so the
                // host is told about what the parameter became and not about what was asked for.
                const float before = getParameterValue(index, false);
                setParam(index, value, rate, false);
                // The program is a change of the plug-in's own, as a preset picked in the editor is: the host is
                // told of each value that changed (from its UI thread: the adapters queue what they hear here).
                if (audioMan && getParameterValue(index, false) != before)
                    audioMan->callHostCallback(AM_HostNotify_ParameterChanged, index);
            } else if (type == k_complex && audioMan) {
                audioMan->setParameterValueComplex(index, payload, header.size);
            }
        }
        offset += AM_packedRecordBytes(header.size);
    }
    setImmediateUntilNextBlock();
    setImmediateFlag(immediate);
}

// ---------------------------------------------------------------------------------------------------------------
// Published parameters

void AM_ParaMan::setPublishedTable(CustomParamTable* table)
{
    if (!table || !data)
        return;
    const int slots = std::min(data->publishedCount, table->getCount());
    for (int i = 0; i < slots; ++i) {
        const int index = table->getInternalIDFromPublished(i);
        if (index < 0 || index >= data->count) {
            AM_STD::debugPrint("setPublishedTable: slot %d has no parameter\n", i);
            continue;
        }
        storeShared(data->publishedMap[i], static_cast<int32_t>(index));
        AM_ParameterInfo& p = data->info[index];
        storeShared(p.publishedIndex, static_cast<int32_t>(i));
        const char* name = table->getPublishedName(i);
        if (name && name[0]) {
            char longName[sizeof p.longName] = {};
            // At most 15 characters are taken into a zero-filled copy, and the whole field is then
            // replaced, so nothing of a longer old name remains behind a shorter new one. An empty
            // published name keeps the parameter's own.
            std::strncpy(longName, name, 15);
            std::memcpy(p.longName, longName, sizeof longName);
        }
    }
}
