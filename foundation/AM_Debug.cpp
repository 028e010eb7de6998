#include "foundation/AM_Debug.h"
#include "foundation/AM_SaveNotice.h"

#include "AM_Files/AM_String.h"
#include "foundation/AM_STD_Format.h"
#include "foundation/AM_Utf8.h"
#include "platform/folders.h"
#include "platform/fork_safety.h"
#include "platform/notices.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace AM_Debug::detail
{
thread_local constinit int t_audioDepth = 0;
} // namespace AM_Debug::detail

namespace
{

constexpr int kLineBytes = 256;    // one line buffer, terminator included
constexpr int kLineBreakAt = 251;  // a line that reaches this many characters is emitted
constexpr const char* kDataFolderName = "QDX2.data";

// ---- Writing to stderr without risking SIGPIPE ----------------------------------------------------------------

// Blocks SIGPIPE on this thread while the log writes, and swallows a SIGPIPE its own write raised, so a closed
// stderr pipe never kills the host and the host's signal dispositions stay untouched.
class SigpipeGuard
{
  public:
    SigpipeGuard()
    {
        sigemptyset(&pipeSet);
        sigaddset(&pipeSet, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSet, &previousMask);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeGuard()
    {
        if (brokenPipe && !pendingBefore)
        {
            const timespec zero{0, 0};
            while (sigtimedwait(&pipeSet, nullptr, &zero) == -1 && errno == EINTR)
            {
            }
        }
        pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

    bool brokenPipe = false;

  private:
    sigset_t pipeSet;
    sigset_t previousMask;
    bool pendingBefore = false;
};

SigpipeGuard* g_activeGuard = nullptr; // only touched under the log's output lock

void writeStderr(const char* text, size_t length)
{
    while (length > 0)
    {
        const ssize_t written = ::write(STDERR_FILENO, text, length);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            if (errno == EPIPE && g_activeGuard != nullptr)
                g_activeGuard->brokenPipe = true;
            return;
        }
        text += written;
        length -= static_cast<size_t>(written);
    }
}

bool defaultDesktopLookup(char* out, int capacity)
{
    const std::string folder = platform::desktopFolder();
    if (folder.empty() || folder.size() + 1 > static_cast<size_t>(capacity))
        return false;
    std::memcpy(out, folder.c_str(), folder.size() + 1);
    return true;
}

// ---- The audio threads' queue -----------------------------------------------------------------------------------

enum ChunkKind : uint8_t
{
    kChunk,           // a line emitted in the middle of a message
    kEnd,             // the rest of a message
    kEndAfterLineFeed // the rest of a message whose last character was a line feed
};

// Bounded multi-producer queue (one slot per emitted chunk). Producers claim a slot with one compare-and-swap and
// never wait; the one consumer runs under the log mutex. A slot's turn counter is kept relative to the slot's
// index so that an all-zero queue is a valid empty one: constant-initialised, no start-up code, no destructor.
constexpr size_t kQueueSlots = 256;

struct QueueSlot
{
    std::atomic<size_t> turn{0}; // real sequence number minus slot index
    uint16_t length = 0;
    ChunkKind kind = kChunk;
    char text[kLineBytes] = {};
};

struct AudioLineQueue
{
    QueueSlot slots[kQueueSlots];
    alignas(64) std::atomic<size_t> enqueuePos{0};
    alignas(64) size_t dequeuePos = 0;
    std::atomic<uint64_t> dropped{0};
    uint64_t droppedReported = 0; // consumer only

    // audio thread: no lock, no allocation, no system call.
    bool push(const char* text, int length, ChunkKind kind) noexcept
    {
        size_t pos = enqueuePos.load(std::memory_order_relaxed);
        for (;;)
        {
            QueueSlot& slot = slots[pos % kQueueSlots];
            const size_t sequence = slot.turn.load(std::memory_order_acquire) + pos % kQueueSlots;
            const auto difference = static_cast<std::ptrdiff_t>(sequence - pos);
            if (difference == 0)
            {
                if (enqueuePos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                    break;
            }
            else if (difference < 0)
            {
                dropped.fetch_add(1, std::memory_order_relaxed);
                return false;
            }
            else
            {
                pos = enqueuePos.load(std::memory_order_relaxed);
            }
        }
        QueueSlot& slot = slots[pos % kQueueSlots];
        std::memcpy(slot.text, text, static_cast<size_t>(length));
        slot.length = static_cast<uint16_t>(length);
        slot.kind = kind;
        slot.turn.store(pos + 1 - pos % kQueueSlots, std::memory_order_release);
        return true;
    }

    // Consumer (log mutex held).
    bool hasWork() const noexcept
    {
        const QueueSlot& slot = slots[dequeuePos % kQueueSlots];
        const size_t sequence = slot.turn.load(std::memory_order_acquire) + dequeuePos % kQueueSlots;
        return sequence == dequeuePos + 1 || dropped.load(std::memory_order_relaxed) != droppedReported;
    }

    // Consumer (log mutex held): hands the next published slot to f; false when none is ready.
    template <class F> bool pop(F&& f)
    {
        QueueSlot& slot = slots[dequeuePos % kQueueSlots];
        const size_t index = dequeuePos % kQueueSlots;
        if (slot.turn.load(std::memory_order_acquire) + index != dequeuePos + 1)
            return false;
        f(slot.text, static_cast<int>(slot.length), slot.kind);
        slot.turn.store(dequeuePos + kQueueSlots - index, std::memory_order_release);
        ++dequeuePos;
        return true;
    }
};

// ---- Process-wide state -----------------------------------------------------------------------------------------

// Two locks. The state lock guards what the log decides and keeps (the log file, the first-call discovery, the
// reading end of the audio queue, the lines waiting to be written); it is held only to format and queue a message,
// never for a write. The output lock is held by the one thread that writes the waiting lines out, in the order
// they were queued. A fork takes the state lock, so the child finds the log whole, but never the output lock: a
// write that waits (stderr a full pipe that nobody reads) never holds up a fork.
//
// Everything below is constant-initialised: usable before and during static initialisation and after the
// exit-time destructors have run.
constinit std::mutex g_mutex;               // the state lock
constinit std::mutex g_outputMutex;         // the output lock
constinit int g_logFd = -1;                 // the desktop log file; under both locks to change
constinit bool g_firstCall = true;          // under g_mutex
constinit bool g_toStderr = false;          // under g_mutex: QDX2_LOG asks for the console
constinit std::atomic<AM_Debug::DesktopFolderLookup> g_desktopLookup{nullptr};
constinit std::atomic<AM_Debug::DebuggerOutput> g_debuggerOutput{nullptr};
constinit AudioLineQueue g_queue;

// The lines waiting to be written, as records of a destination byte, a 4-byte length and the text; on the heap
// only while lines wait. Under g_mutex.
enum Destination : uint8_t
{
    kToFile,     // the desktop log file
    kToDebugger, // the debugger output set by setDebuggerOutput (dropped if it is taken away meanwhile)
    kToStderr,   // the process's stderr
};
constexpr size_t kRecordHeader = 1 + sizeof(uint32_t);
constinit char* g_waiting = nullptr;
constinit size_t g_waitingLength = 0;
constinit size_t g_waitingCapacity = 0;

using AM_Debug::detail::t_audioDepth;
thread_local bool t_writing = false; // this thread holds a lock of the log

// Appends one record to the waiting lines (g_mutex held); dropped when no memory is left for it.
void queueLine(Destination destination, const char* text, size_t length)
{
    if (length == 0 || length > UINT32_MAX)
        return;
    const size_t needed = g_waitingLength + kRecordHeader + length;
    if (needed > g_waitingCapacity)
    {
        const size_t capacity = std::max<size_t>(needed, std::max<size_t>(g_waitingCapacity * 2, 1024));
        char* grown = static_cast<char*>(std::realloc(g_waiting, capacity));
        if (grown == nullptr)
            return;
        g_waiting = grown;
        g_waitingCapacity = capacity;
    }
    char* record = g_waiting + g_waitingLength;
    record[0] = static_cast<char>(destination);
    const uint32_t size = static_cast<uint32_t>(length);
    std::memcpy(record + 1, &size, sizeof size);
    std::memcpy(record + kRecordHeader, text, length);
    g_waitingLength = needed;
}

// Forgets the waiting lines (g_mutex held).
void dropWaitingLines()
{
    std::free(g_waiting);
    g_waiting = nullptr;
    g_waitingLength = 0;
    g_waitingCapacity = 0;
}

// A forked child finds the log whole and both locks free: its exit flushes the log, and threads of the parent may
// have been writing it at the fork (the retry of kept saves logs each try). The lines that waited at the fork are
// the parent's to write.
struct LogAcrossFork
{
    LogAcrossFork()
    {
        ::pthread_atfork([] { g_mutex.lock(); }, [] { g_mutex.unlock(); },
                         [] {
                             platform::renewInChild(g_mutex);
                             platform::renewInChild(g_outputMutex);
                             dropWaitingLines();
                         });
    }
} g_logAcrossFork;

// Holds the state lock for one ordinary-thread message.
class StateSection
{
  public:
    StateSection() : lock(g_mutex) { t_writing = true; }
    ~StateSection() { t_writing = false; }
    StateSection(const StateSection&) = delete;
    StateSection& operator=(const StateSection&) = delete;

  private:
    std::lock_guard<std::mutex> lock;
};

// ---- Writing out (output lock held, state lock not) -------------------------------------------------------------

void writeFile(int fd, const char* text, size_t length)
{
    while (length > 0)
    {
        const ssize_t written = ::write(fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

// The bytes of one line on their way to the desktop file or stderr: a line is queued in records (its text, maybe in
// chunks, then its line feed) and goes out in one write, so that a line another process writes into the same file
// or pipe (a forked child's) never lands inside it. A line longer than PIPE_BUF goes out in writes of that size.
class LineWriter
{
  public:
    explicit LineWriter(int fd) : fd(fd) {}
    ~LineWriter() { flush(); }
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;

    void put(Destination destination, const char* text, size_t size)
    {
        if (length > 0 && destination != to)
            flush();
        to = destination;
        while (size > 0)
        {
            const size_t n = std::min(size, sizeof line - length);
            std::memcpy(line + length, text, n);
            length += n;
            text += n;
            size -= n;
            if (length == sizeof line || line[length - 1] == '\n')
                flush();
        }
    }

    void flush()
    {
        if (length == 0)
            return;
        if (to == kToStderr)
            writeStderr(line, length);
        else if (fd >= 0)
            writeFile(fd, line, length);
        length = 0;
    }

  private:
    int fd;
    Destination to = kToFile;
    size_t length = 0;
    char line[PIPE_BUF];
};

// Writes the waiting lines, oldest first, until none is left; the caller holds the output lock.
void writeWaitingLines()
{
    t_writing = true;
    for (;;)
    {
        char* lines;
        size_t length;
        int fd;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            lines = g_waiting;
            length = g_waitingLength;
            fd = g_logFd;
            g_waiting = nullptr;
            g_waitingLength = 0;
            g_waitingCapacity = 0;
        }
        if (lines == nullptr)
            break;
        SigpipeGuard guard;
        g_activeGuard = &guard;
        {
            LineWriter out(fd);
            for (size_t at = 0; at + kRecordHeader <= length;)
            {
                uint32_t size = 0;
                std::memcpy(&size, lines + at + 1, sizeof size);
                const char* text = lines + at + kRecordHeader;
                const auto destination = static_cast<Destination>(lines[at]);
                if (destination == kToDebugger)
                {
                    out.flush();
                    if (AM_Debug::DebuggerOutput output = g_debuggerOutput.load())
                        output(text, static_cast<int>(size));
                }
                else
                    out.put(destination, text, size);
                at += kRecordHeader + size;
            }
        }
        g_activeGuard = nullptr;
        std::free(lines);
    }
    t_writing = false;
}

// Writes out the waiting lines: those of this thread's message, and any queued before them.
void writeOut()
{
    std::lock_guard<std::mutex> lock(g_outputMutex);
    writeWaitingLines();
}

// ---- Formatting and queueing (state lock held) ------------------------------------------------------------------

// True when QDX2_LOG is set to something other than "0" (an empty value counts as unset).
bool consoleLogRequested()
{
    const char* value = std::getenv("QDX2_LOG");
    return value != nullptr && value[0] != 0 && std::strcmp(value, "0") != 0;
}

// The log's own notes about the desktop file: on the console only when the user asked for it.
void writeNote(const char* text)
{
    if (g_toStderr)
        queueLine(kToStderr, text, std::strlen(text));
}

// Looks for the desktop log file once per process; the log never creates it. Also decides, once, whether the
// lines may go to stderr: a host's console stays quiet unless QDX2_LOG asks for them.
void discoverLogFile()
{
    if (!g_firstCall || g_logFd >= 0)
        return;
    g_firstCall = false;
    g_toStderr = consoleLogRequested();

    AM_Debug::DesktopFolderLookup lookup = g_desktopLookup.load();
    if (lookup == nullptr)
        lookup = defaultDesktopLookup;
    char folder[512];
    folder[0] = 0;
    if (!lookup(folder, static_cast<int>(sizeof folder)))
    {
        writeNote("no deskTopFile found \n");
        return;
    }
    folder[sizeof folder - 1] = 0;

    char baseName[64];
    size_t baseLength = 0;
    while (kDataFolderName[baseLength] != 0 && kDataFolderName[baseLength] != '.' && baseLength < 50)
    {
        baseName[baseLength] = kDataFolderName[baseLength];
        ++baseLength;
    }
    baseName[baseLength] = 0;

    char fileName[512];
    const int needed = std::snprintf(fileName, sizeof fileName, "%s/%s.log", folder, baseName);
    if (needed < 0 || needed >= static_cast<int>(sizeof fileName))
    {
        // A cut name could name some other file: treat it as absent.
        writeNote("no deskTopFile found \n");
        return;
    }
    writeNote(fileName);
    writeNote(" \n");

    const int probe = ::open(fileName, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (probe < 0)
    {
        writeNote("no deskTopFile found \n");
        return;
    }
    ::close(probe);
    // No O_CREAT: if the file vanished in between, it stays absent. Only a regular file: opening a FIFO for
    // writing would wait for a reader.
    int fd = ::open(fileName, O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat st;
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0 ||
                    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0))
    {
        ::close(fd);
        fd = -1;
    }
    writeNote("deskTopFile found \n");
    if (fd < 0)
    {
        writeNote("deskTopFile write protected \n");
        return;
    }
    g_logFd = fd;
}

void toDebugger(const char* text, int length)
{
    if (length <= 0)
        return;
    if (g_debuggerOutput.load() != nullptr)
        queueLine(kToDebugger, text, static_cast<size_t>(length));
    else if (g_toStderr)
        queueLine(kToStderr, text, static_cast<size_t>(length));
}

void writeChunk(const char* text, int length)
{
    if (g_logFd >= 0)
        queueLine(kToFile, text, static_cast<size_t>(length));
    else
        toDebugger(text, length);
}

void writeEnd(const char* text, int length, bool endedWithLineFeed)
{
    if (g_logFd >= 0)
    {
        queueLine(kToFile, text, static_cast<size_t>(length));
        if (!endedWithLineFeed)
            queueLine(kToFile, "\n", 1);
    }
    else
    {
        toDebugger(text, length);
        toDebugger("\n", 1);
    }
}

// Queues what audio threads queued, and notes lines lost since the last time.
void drainQueue()
{
    if (!g_queue.hasWork())
        return;
    discoverLogFile();
    while (g_queue.pop([](const char* text, int length, ChunkKind kind) {
        if (kind == kChunk)
            writeChunk(text, length);
        else
            writeEnd(text, length, kind == kEndAfterLineFeed);
    }))
    {
    }
    const uint64_t dropped = g_queue.dropped.load(std::memory_order_relaxed);
    if (dropped != g_queue.droppedReported)
    {
        char note[96];
        const int n = std::snprintf(note, sizeof note, "debug log: %llu lines of the audio thread lost (queue full)",
                                    static_cast<unsigned long long>(dropped - g_queue.droppedReported));
        g_queue.droppedReported = dropped;
        writeEnd(note, n, false);
    }
}

// ---- Formatting a message line by line ---------------------------------------------------------------------------

class LineEmitter
{
  public:
    explicit LineEmitter(bool audio) : audio(audio) {}

    // A character of the format text or of a %s / %S text: may end the line.
    void putText(char c)
    {
        line[length++] = c;
        last = c;
        if (c == '\n' || c == '\r' || length >= kLineBreakAt)
            emit();
    }

    // The text of a number conversion: written whole, after emitting the line when it would not fit.
    void putWhole(const char* text, int n)
    {
        if (n <= 0)
            return;
        if (length + n > kLineBytes - 1)
            emit();
        if (n <= kLineBytes - 1)
        {
            std::memcpy(line + length, text, static_cast<size_t>(n));
            length += n;
            last = text[n - 1];
            return;
        }
        for (int i = 0; i < n; ++i) // longer than any line (a huge %f): split like text
        {
            line[length++] = text[i];
            if (length >= kLineBreakAt)
                emit();
        }
        last = text[n - 1];
    }

    void finish()
    {
        const bool endedWithLineFeed = last == '\n';
        if (audio)
            g_queue.push(line, length, endedWithLineFeed ? kEndAfterLineFeed : kEnd);
        else
            writeEnd(line, length, endedWithLineFeed);
        length = 0;
    }

  private:
    void emit()
    {
        if (length == 0)
            return;
        if (audio)
            g_queue.push(line, length, kChunk);
        else
            writeChunk(line, length);
        length = 0;
    }

    // One spare byte: a text character may follow a whole conversion that filled 255.
    char line[kLineBytes + 1];
    int length = 0;
    char last = 0;
    bool audio;
};

void writeAmString(LineEmitter& out, const AM_String* string)
{
    if (string == nullptr || string->isEmpty())
        return;
    const int units = string->length();
    if (units < 1 || units > 10000)
        return;
    // Converted in chunks on the stack so that no heap is touched, whole code points per chunk.
    const char16_t* text = string->chars();
    size_t done = 0;
    char bytes[64];
    while (done < static_cast<size_t>(units))
    {
        size_t read = 0;
        const size_t n = AM_Utf8::toUtf8(text + done, static_cast<size_t>(units) - done, bytes, sizeof bytes, &read);
        if (read == 0)
            break;
        for (size_t i = 0; i < n; ++i)
            out.putText(bytes[i]);
        done += read;
    }
}

void formatMessage(LineEmitter& out, const char* format, AM_ArgList& args)
{
    char number[AM_STD::kDtoAMaxChars + 8];
    const int capacity = static_cast<int>(sizeof number);
    const char* f = format;
    while (*f != 0)
    {
        const char c = *f++;
        if (c != '%')
        {
            out.putText(c);
            continue;
        }
        const char kind = *f;
        if (kind == 0)
            break; // a lone '%' at the end is dropped
        ++f;
        switch (kind)
        {
        case '%':
            out.putText('%');
            break;
        case 'd':
            out.putWhole(number, AM_STD::ItoA(number, capacity, args.getNextInt(), 0));
            break;
        case 'u':
            out.putWhole(number, AM_STD::UtoA(number, capacity, static_cast<unsigned>(args.getNextInt()), 0));
            break;
        case 'x':
            out.putWhole(number, AM_STD::Itox(number, capacity, static_cast<unsigned>(args.getNextInt())));
            break;
        case 'X':
            out.putWhole(number, ItoX(number, capacity, static_cast<unsigned>(args.getNextInt())));
            break;
        case 'c': {
            const char ch = static_cast<char>(args.getNextInt() & 0xFF);
            out.putWhole(&ch, 1);
            break;
        }
        case 's': {
            const char* text = static_cast<const char*>(args.getNextPtr());
            if (text == nullptr)
                text = "NULL";
            while (*text != 0)
                out.putText(*text++);
            break;
        }
        case 'S':
            writeAmString(out, static_cast<const AM_String*>(args.getNextPtr()));
            break;
        case 'f':
            out.putWhole(number, AM_STD::DtoA(number, capacity, args.getNextDouble(), 2));
            break;
        case '.': {
            bool negative = false;
            if (*f == '-')
            {
                negative = true;
                ++f;
            }
            int precision = 0;
            bool digits = false;
            while (*f >= '0' && *f <= '9')
            {
                digits = true;
                if (precision < 1000)
                    precision = precision * 10 + (*f - '0');
                ++f;
            }
            if (!digits)
                precision = 2;
            if (negative)
                precision = -precision;
            if (*f == 'f' && precision >= 0)
            {
                ++f;
                out.putWhole(number, AM_STD::DtoA(number, capacity, args.getNextDouble(), precision));
            }
            // Otherwise the argument collection has logged the mismatch already.
            break;
        }
        default:
            --f; // the '%' is dropped and the letter is an ordinary character
            break;
        }
    }
}

void logMessage(const char* format, AM_ArgList& args)
{
    if (format == nullptr)
        format = "NULL";
    // A message raised while this thread writes the log (a formatter's own report) would wait for the mutex
    // it holds: it is dropped.
    if (t_writing)
        return;
    if (t_audioDepth > 0)
    {
        LineEmitter out(true);
        formatMessage(out, format, args);
        out.finish();
        return;
    }
    {
        StateSection section;
        drainQueue();
        discoverLogFile();
        LineEmitter out(false);
        formatMessage(out, format, args);
        out.finish();
    }
    writeOut();
}

// Writes out what audio threads left in the queue when the library is unloaded or the process ends.
struct ExitDrain
{
    ~ExitDrain() { AM_Debug::flush(); }
} g_exitDrain;

bool tracerAttached()
{
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char status[4096];
    size_t total = 0;
    for (;;)
    {
        const ssize_t n = ::read(fd, status + total, sizeof status - 1 - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        total += static_cast<size_t>(n);
        if (total == sizeof status - 1)
            break;
    }
    ::close(fd);
    status[total] = 0;
    const char* field = std::strstr(status, "\nTracerPid:");
    if (field == nullptr)
        return false;
    field += std::strlen("\nTracerPid:");
    while (*field == ' ' || *field == '\t')
        ++field;
    return *field >= '1' && *field <= '9';
}

// SIGTRAP stops a process under a debugger. So that a tracer that passes signals on (strace) cannot make it
// kill the host, the signal is ignored while it is raised: a traced process still reports ignored signals.
void breakIntoDebugger()
{
    struct sigaction previous;
    if (sigaction(SIGTRAP, nullptr, &previous) != 0)
        return;
    const bool hasDefaultAction = !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_DFL;
    if (!hasDefaultAction)
    {
        raise(SIGTRAP); // the host's own handler
        return;
    }
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGTRAP, &ignore, nullptr);
    raise(SIGTRAP);
    sigaction(SIGTRAP, &previous, nullptr);
}

} // namespace

namespace AM_STD
{

void debugPrint(const char* format, ...)
{
    va_list list;
    va_start(list, format);
    AM_ArgList args = format != nullptr ? AM_ArgList(format, list) : AM_ArgList();
    va_end(list);
    logMessage(format, args);
}

void debugPrintArgs(const char* format, AM_ArgList args)
{
    logMessage(format, args);
}

} // namespace AM_STD

namespace AM_Debug
{

bool isAudioThread() noexcept
{
    return t_audioDepth > 0;
}

void flush()
{
    if (t_audioDepth > 0 || t_writing)
        return;
    {
        StateSection section;
        drainQueue();
    }
    writeOut();
}

void reportFileNotSaved(const std::string& title, const std::string& text, const std::string& file)
{
    platform::postNotice(title, text);
    if (platform::noticeReaderCount() > 0 || t_audioDepth > 0 || t_writing)
        return;
    // One write, so that the lines of processes closing at once do not mix.
    std::string line = "QDX2: " + title + ": " + file + ": " + text;
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    line.push_back('\n');
    {
        StateSection section;
        queueLine(kToStderr, line.data(), line.size());
    }
    writeOut();
}

uint64_t droppedLineCount() noexcept
{
    return g_queue.dropped.load(std::memory_order_relaxed);
}

void setDesktopFolderLookup(DesktopFolderLookup lookup)
{
    g_desktopLookup.store(lookup);
}

void setDebuggerOutput(DebuggerOutput output)
{
    g_debuggerOutput.store(output);
}

void resetForTesting()
{
    std::lock_guard<std::mutex> output(g_outputMutex);
    {
        StateSection section;
        drainQueue();
    }
    writeWaitingLines();
    StateSection section;
    if (g_logFd >= 0)
        ::close(g_logFd);
    g_logFd = -1;
    g_firstCall = true;
    g_queue.dropped.store(0, std::memory_order_relaxed);
    g_queue.droppedReported = 0;
}

bool isDebuggerAttached()
{
    return tracerAttached();
}

void assertFailed(const char* source, int line, const char* message)
{
    if (message == nullptr)
        message = "";
    AM_STD::debugPrint("Assert failed at %s line %d: \"%s\"", source, line, message);
    if (tracerAttached())
        breakIntoDebugger();
    throw message;
}

} // namespace AM_Debug
