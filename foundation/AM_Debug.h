#pragma once
// The framework's debug log and assertions.
//
// The log takes the formatter's printf-style texts and emits them line by line (a line ends at a line feed, a
// carriage return, or when it holds 251 characters). At its first message it looks on the desktop for
// "QDX2.log": only when that file already exists is it emptied and used for the rest of the process; otherwise the
// lines go to stderr, but only when the environment variable QDX2_LOG is set to a value other than "0" (read at
// that first message); else they go nowhere, so a host's console stays quiet. The log never creates the file.
//
// Threads: any thread may log. An ordinary thread formats and queues its message under one lock and writes the
// queued lines out under another, oldest first, before it returns, so lines of concurrent messages do not
// interleave and keep their order. No write is made under the first lock, which a fork takes: a write that waits
// (stderr a full pipe) never holds up a fork, and a forked child finds both locks free. A thread marked as an audio
// thread (AudioThreadScope) never waits for either lock or for I/O: its lines go into a bounded lock-free queue,
// written out by the next log call or flush() of an ordinary thread (or at unload). When that queue is full a line
// is dropped and counted (droppedLineCount), and the loss is noted in the log when the queue is next written out.

#include <cstdint>

class AM_ArgList;

namespace AM_STD
{
// Formats with the conversions of AM_STD::sprintv (at most 100 arguments) and logs the message.
void debugPrint(const char* format, ...);
// The same with collected arguments. Throws the argument reader's message when the format asks for more
// arguments than the list holds.
void debugPrintArgs(const char* format, AM_ArgList args);
} // namespace AM_STD

namespace AM_Debug
{

namespace detail
{
// How many AudioThreadScope objects live on this thread (defined in AM_Debug.cpp; constant-initialised, so an
// access needs no initialisation check). The libraries are built with TLS descriptors (-mtls-dialect=gnu2): inside
// the plug-in library an access is then a short call that returns the variable's offset, where the classic
// dialect calls the loader's look-up each time. Unlike the initial-exec model it needs none of the loader's
// static reserve, so the plug-in still loads in a host that has used that reserve up.
extern thread_local constinit int t_audioDepth;
} // namespace detail

// Marks the current thread as an audio thread while the object lives (nests). The engine's process entry points
// hold one around each block: inline, two instructions.
class AudioThreadScope
{
  public:
    AudioThreadScope() noexcept { ++detail::t_audioDepth; }
    ~AudioThreadScope() { --detail::t_audioDepth; }
    AudioThreadScope(const AudioThreadScope&) = delete;
    AudioThreadScope& operator=(const AudioThreadScope&) = delete;
};

// True inside an AudioThreadScope on this thread.
bool isAudioThread() noexcept;

// Writes out the lines queued by audio threads. Call from an ordinary thread (an editor timer, the end of a state
// load); on an audio thread it does nothing.
void flush();

// Lines of audio threads lost because the queue was full, since the start (or the last resetForTesting).
uint64_t droppedLineCount() noexcept;

// The desktop folder look-up used at the first message: writes the folder (UTF-8, without a trailing '/') into
// out, terminated, within capacity bytes, and returns true; false when there is no desktop folder. The file layer
// installs the real look-up; tests point it at a scratch folder. nullptr restores the built-in look-up.
using DesktopFolderLookup = bool (*)(char* out, int capacity);
void setDesktopFolderLookup(DesktopFolderLookup lookup);

// Where the lines go when no log file is used (default: stderr when QDX2_LOG asks for it, else nowhere). Receives
// one emitted chunk (not terminated by the log; length given), whatever QDX2_LOG says. Called on an ordinary
// thread that holds the log's output lock, one chunk at a time in the order of the lines. nullptr restores the
// default.
using DebuggerOutput = void (*)(const char* text, int length);
void setDebuggerOutput(DebuggerOutput output);

// Tests only: writes out the queue, closes the log file, clears the dropped count and makes the next message
// look for the desktop file and read QDX2_LOG again.
void resetForTesting();

// True when a debugger (any tracer: TracerPid != 0) is attached to the process.
bool isDebuggerAttached();

// Logs "Assert failed at <source> line <line>: "<message>"", raises SIGTRAP when a debugger is attached (without
// ever killing the process) and throws message as a const char*.
[[noreturn]] void assertFailed(const char* source, int line, const char* message);

} // namespace AM_Debug

// The framework's assertion: a failed check on a programming error logs, breaks into an attached debugger and
// throws the expression text (const char*). Not for outside input: that gets an answer, not an assertion.
#define AM_Assert(expression) \
    ((expression) ? static_cast<void>(0) : ::AM_Debug::assertFailed(__FILE__, __LINE__, #expression))

// The same with a message of its own in place of the expression text.
#define AM_AssertMsg(expression, message) \
    ((expression) ? static_cast<void>(0) : ::AM_Debug::assertFailed(__FILE__, __LINE__, message))
