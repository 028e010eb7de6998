#pragma once
// The state text: the one text form of an engine's whole state (host chunk, VST3 state, ".tvq" preset, module
// preset, MIDI program). AM_ParaMan::createSetting produces its lines, AM_ParaMan::writeState assembles text and
// binary section, AM_ParaMan::readState applies a text. This header holds the helpers around them that others
// use: the two line report procedures of the writer and the seam through which the reader runs "<?" script
// sections (the script machine by default).
//
// Threads: the state operations serve one caller at a time (see AM_ParaMan). The script-runner factory is a
// process-wide setting: install it once at start (it is read with an atomic load).

#include <memory>

class AM_ParaMan;

// Called by AM_ParaMan::createSetting once per line (a call may carry several text lines, as the meta block
// does); the text is zero-terminated and valid only during the call.
using AM_SettingReportProc = void (*)(AM_ParaMan* manager, const char* lineText, void* userData);

// A bounded text the writer appends to: never written beyond capacity - 1, always terminated.
struct AM_SettingText {
    char* buffer = nullptr;
    int length = 0;   // characters before the terminating zero
    int capacity = 0; // bytes of buffer
    bool overflow = false;
};

// Adds the length of each line to the int that userData points to.
void measureSettingLine(AM_ParaMan* manager, const char* lineText, void* userData);
// Appends each line to the AM_SettingText that userData points to; what does not fit is cut and noted in its
// overflow flag.
void appendSettingLine(AM_ParaMan* manager, const char* lineText, void* userData);

// One script machine for one state load: created at the first "<?" of a load and deleted when the load ends.
class AM_StateScriptRunner {
public:
    virtual ~AM_StateScriptRunner() = default;
    // Compiles and runs one section. text begins just after "<?"; line is the line number of the "<?"; length
    // is the number of characters of text that may be read (the rest of the state text; text[length] is the
    // text's terminating zero). Returns the characters consumed (up to and including "?>" on success, up to the
    // error otherwise).
    virtual int compileAndRun(char* text, int line, int length) = 0;
    // The line number reached by the last compileAndRun; the reader continues counting from it.
    virtual int getLine() = 0;
};

// Makes the runner for a load of this manager; a null runner makes the reader skip each section up to its "?>".
using AM_StateScriptRunnerFactory = std::unique_ptr<AM_StateScriptRunner> (*)(AM_ParaMan& manager);

// The framework's runner: the script machine on the manager's keyword table (ParamKeyWords).
std::unique_ptr<AM_StateScriptRunner> AM_makeScriptMachineRunner(AM_ParaMan& manager);

// Replaces the runner the reader uses (tests, tools); null restores AM_makeScriptMachineRunner.
void AM_setStateScriptRunnerFactory(AM_StateScriptRunnerFactory factory);
// The factory in use, never null.
AM_StateScriptRunnerFactory AM_getStateScriptRunnerFactory();
