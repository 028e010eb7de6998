#include "foundation/AM_Debug.h"

#include "AM_Files/AM_String.h"
#include "foundation/AM_STD_Format.h"
#include "support/console_capture.h"
#include "support/forked_processes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

std::string g_desktop;           // the scratch folder the log takes for the desktop
std::atomic<int> g_lookups{0};   // how often the log looked for the desktop
std::mutex g_chunksMutex;
std::vector<std::string> g_chunks; // what reached the debugger output, one entry per emitted chunk

bool scratchDesktop(char* out, int capacity)
{
    ++g_lookups;
    if (static_cast<int>(g_desktop.size()) + 1 > capacity)
        return false;
    std::memcpy(out, g_desktop.c_str(), g_desktop.size() + 1);
    return true;
}

void captureChunk(const char* text, int length)
{
    std::lock_guard<std::mutex> lock(g_chunksMutex);
    g_chunks.emplace_back(text, static_cast<size_t>(length));
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class DebugLog : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qdx2_debug_log_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        g_desktop = pattern;
        logPath = g_desktop + "/QDX2.log";
        g_lookups = 0;
        g_chunks.clear();
        AM_Debug::setDesktopFolderLookup(scratchDesktop);
        AM_Debug::setDebuggerOutput(captureChunk);
        AM_Debug::resetForTesting();
        g_chunks.clear();
        g_lookups = 0;
    }

    void TearDown() override
    {
        AM_Debug::resetForTesting(); // closes the log file
        AM_Debug::setDebuggerOutput(nullptr);
        ::unlink(logPath.c_str());
        ::rmdir(g_desktop.c_str());
    }

    void createLogFile(const std::string& content = "")
    {
        std::ofstream(logPath, std::ios::binary) << content;
    }

    static std::vector<std::string> chunks()
    {
        std::lock_guard<std::mutex> lock(g_chunksMutex);
        return g_chunks;
    }

    std::string logPath;
};

TEST_F(DebugLog, FileGetsOneLinePerMessageAndIsEmptiedFirst)
{
    createLogFile("old content of an earlier run\n");
    AM_STD::debugPrint("value %d\n", 5);
    AM_STD::debugPrint("next");
    EXPECT_EQ(readFile(logPath), "value 5\nnext\n");
    EXPECT_TRUE(chunks().empty());
}

TEST_F(DebugLog, WithoutTheFileNoneIsCreatedAndLinesGoToTheDebuggerOutput)
{
    AM_STD::debugPrint("value %d\n", 5);
    AM_STD::debugPrint("next");
    EXPECT_FALSE(exists(logPath));
    // A message ending in a line feed shows an empty line: the end always adds its own "\n".
    EXPECT_EQ(chunks(), (std::vector<std::string>{"value 5\n", "\n", "next", "\n"}));

    // The search happens once per process: a file that appears later is not taken up.
    createLogFile();
    AM_STD::debugPrint("later");
    EXPECT_EQ(readFile(logPath), "");
    EXPECT_EQ(g_lookups.load(), 1);
}

TEST_F(DebugLog, LinesBreakAtLineEndsAndAt251Characters)
{
    const std::string text300(300, 'x');
    AM_STD::debugPrint(text300.c_str());
    AM_STD::debugPrint("a\rb\nc");
    AM_STD::debugPrint("<%s>", text300.c_str()); // text of %s breaks like format text
    const std::vector<std::string> expected = {
        std::string(251, 'x'), std::string(49, 'x'), "\n",
        "a\r", "b\n", "c", "\n",
        "<" + std::string(250, 'x'), std::string(50, 'x') + ">", "\n",
    };
    EXPECT_EQ(chunks(), expected);
}

TEST_F(DebugLog, ThreeHundredCharactersReachTheFileInTwoChunks)
{
    createLogFile();
    AM_STD::debugPrint(std::string(300, 'y').c_str());
    // The two emitted chunks carry no line end of their own: the file holds the text and one line end.
    EXPECT_EQ(readFile(logPath), std::string(300, 'y') + "\n");
}

TEST_F(DebugLog, ConversionsAreWrittenWhole)
{
    // 245 + 10 digits fit in the 256-byte line; the next character then ends it.
    AM_STD::debugPrint((std::string(245, 'a') + "%dz").c_str(), 1234567890);
    // 249 + 10 digits would not fit: the line is emitted before the number.
    AM_STD::debugPrint((std::string(249, 'b') + "%d").c_str(), 1234567890);
    // A line feed given by %c does not end a line.
    AM_STD::debugPrint("%c|", '\n');
    const std::vector<std::string> expected = {
        std::string(245, 'a') + "1234567890z", "\n",
        std::string(249, 'b'), "1234567890", "\n",
        "\n|", "\n",
    };
    EXPECT_EQ(chunks(), expected);
}

TEST_F(DebugLog, FormatsWithTheFormatterConversions)
{
    createLogFile();
    AM_String wide(u"Gr\u00FC\u00DFe");
    AM_String empty;
    AM_STD::debugPrint("%d %u %x %X %c %f %.1f %.0f|%s|%s|%S|%S|%%|%k|%", -7, 7u, 255, 255, 'q', 7.1, 0.25, -0.3,
                       "text", static_cast<const char*>(nullptr), &wide, &empty);
    EXPECT_EQ(readFile(logPath), "-7 7 ff FF q 7.10 0.2 -0|text|NULL|Gr\xC3\xBC\xC3\x9F" "e||%|k|\n");
}

TEST_F(DebugLog, MissingArgumentsThrowTheReaderMessage)
{
    try
    {
        AM_STD::debugPrintArgs("%d", AM_ArgList());
        FAIL() << "no exception";
    }
    catch (const char* message)
    {
        EXPECT_STREQ(message, "Error in getNextInt");
    }
    // The log still works afterwards (the lock was released).
    AM_STD::debugPrint("after");
    EXPECT_EQ(chunks().back(), "\n");
}

TEST_F(DebugLog, AudioThreadLinesWaitForAnOrdinaryThread)
{
    createLogFile();
    {
        AM_Debug::AudioThreadScope audio;
        EXPECT_TRUE(AM_Debug::isAudioThread());
        AM_STD::debugPrint("from the audio thread %d", 1);
        AM_STD::debugPrint("line\n");
        AM_Debug::flush(); // does nothing on an audio thread
    }
    EXPECT_FALSE(AM_Debug::isAudioThread());
    // No desktop look-up and no write happened on the audio thread.
    EXPECT_EQ(g_lookups.load(), 0);
    EXPECT_EQ(readFile(logPath), "");

    AM_STD::debugPrint("ordinary");
    EXPECT_EQ(readFile(logPath), "from the audio thread 1\nline\nordinary\n");

    {
        AM_Debug::AudioThreadScope audio;
        AM_STD::debugPrint("queued");
    }
    AM_Debug::flush();
    EXPECT_EQ(readFile(logPath), "from the audio thread 1\nline\nordinary\nqueued\n");
    EXPECT_EQ(AM_Debug::droppedLineCount(), 0u);
}

TEST_F(DebugLog, AudioThreadMarkNestsAndBelongsToItsThread)
{
    EXPECT_FALSE(AM_Debug::isAudioThread());
    {
        AM_Debug::AudioThreadScope outer;
        {
            AM_Debug::AudioThreadScope inner;
            EXPECT_TRUE(AM_Debug::isAudioThread());
        }
        EXPECT_TRUE(AM_Debug::isAudioThread()); // the outer scope still holds
        bool otherMarked = true;
        std::thread([&otherMarked] { otherMarked = AM_Debug::isAudioThread(); }).join();
        EXPECT_FALSE(otherMarked);
    }
    EXPECT_FALSE(AM_Debug::isAudioThread());
    // A scope on another thread leaves this one ordinary.
    bool insideMarked = false;
    std::thread([&insideMarked] {
        AM_Debug::AudioThreadScope audio;
        insideMarked = AM_Debug::isAudioThread();
    }).join();
    EXPECT_TRUE(insideMarked);
    EXPECT_FALSE(AM_Debug::isAudioThread());
}

TEST_F(DebugLog, AFullQueueDropsAndCountsLines)
{
    int logged = 0;
    {
        AM_Debug::AudioThreadScope audio;
        for (; logged < 1000; ++logged)
            AM_STD::debugPrint("%d", logged); // one chunk each
    }
    const uint64_t dropped = AM_Debug::droppedLineCount();
    ASSERT_GT(dropped, 0u);
    AM_Debug::flush();
    const std::vector<std::string> out = chunks();
    // Every line that was not dropped comes out, in order, followed by a note of the loss.
    ASSERT_EQ(out.size(), 2 * (1000 - dropped) + 2);
    for (size_t i = 0; i + 2 < out.size(); i += 2)
        EXPECT_EQ(out[i], std::to_string(i / 2));
    EXPECT_NE(out[out.size() - 2].find(std::to_string(dropped) + " lines"), std::string::npos) << out[out.size() - 2];

    // Room again after the drain.
    {
        AM_Debug::AudioThreadScope audio;
        AM_STD::debugPrint("again");
    }
    AM_Debug::flush();
    EXPECT_EQ(chunks()[out.size()], "again");
    EXPECT_EQ(AM_Debug::droppedLineCount(), dropped);
}

TEST_F(DebugLog, ConcurrentMessagesKeepTheirLines)
{
    createLogFile();
    constexpr int kThreads = 4;
    constexpr int kMessages = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back([t] {
            for (int i = 0; i < kMessages; ++i)
                AM_STD::debugPrint("thread %d message %d %s", t, i, "with some text behind it");
        });
    }
    threads.emplace_back([] {
        AM_Debug::AudioThreadScope audio;
        for (int i = 0; i < 100; ++i)
            AM_STD::debugPrint("audio %d", i);
    });
    for (std::thread& thread : threads)
        thread.join();
    AM_Debug::flush();

    std::istringstream lines(readFile(logPath));
    std::string line;
    int ordinary = 0;
    int audio = 0;
    int next[kThreads] = {};
    while (std::getline(lines, line))
    {
        int t = -1;
        int i = -1;
        int a = -1;
        if (std::sscanf(line.c_str(), "thread %d message %d", &t, &i) == 2)
        {
            ASSERT_TRUE(t >= 0 && t < kThreads) << line;
            EXPECT_EQ(i, next[t]++) << line;
            EXPECT_EQ(line, "thread " + std::to_string(t) + " message " + std::to_string(i) + " with some text behind it");
            ++ordinary;
        }
        else if (std::sscanf(line.c_str(), "audio %d", &a) == 1)
        {
            EXPECT_EQ(a, audio++) << line;
        }
        else
        {
            ADD_FAILURE() << "unexpected line: " << line;
        }
    }
    EXPECT_EQ(ordinary, kThreads * kMessages);
    EXPECT_EQ(audio + static_cast<int>(AM_Debug::droppedLineCount()), 100);
}

// A thread writes the log while the process forks: every child that exits (its exit flushes the log) ends at once,
// though a thread of its parent may have been writing the log at the fork.
TEST_F(DebugLog, ChildrenForkedWhileAThreadWritesTheLogEndAtOnce)
{
    createLogFile();
    std::atomic<bool> stop{false};
    std::thread writer([&stop] {
        while (!stop.load())
            AM_STD::debugPrint("a line of the writer");
    });
    int ended = 0;
    for (int i = 0; i < 20; ++i)
        ended += forked::forkedChildEnds(forked::Ending::Exit) ? 1 : 0;
    stop.store(true);
    writer.join();
    EXPECT_EQ(ended, 20);
}

// Whether thread tid of this process waits in write(2) on stderr (x86-64 system call 1, first argument 2).
bool writesToStderrNow(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    std::string call, fd;
    return static_cast<bool>(in >> call >> fd) && call == "1" && fd == "0x2";
}

// QDX2_LOG=1 with stderr a pipe that nobody reads yet (full): a thread's log write waits in write(2) while the
// thread that reads the pipe forks. The fork does not wait for that write: children that exit and that _exit end,
// the pipe is then read, and every line of the writer and of a thread that logs after the fork arrives whole and
// in order. Run in a process of its own, which must end (a fork that waited would wait for ever).
TEST_F(DebugLog, AForkNeverWaitsForALogWriteToAFullPipe)
{
    constexpr int kLines = 40;
    const pid_t scenario = ::fork();
    ASSERT_GE(scenario, 0);
    if (scenario == 0)
    {
        AM_Debug::setDebuggerOutput(nullptr);
        ScopedLogVariable variable("1");
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::dup2(fds[1], STDERR_FILENO);
        // A filler of its own (non-blocking on its own open file) fills the pipe up.
        const int filler = ::open(("/proc/self/fd/" + std::to_string(fds[1])).c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(filler, 0);
        size_t filled = 0;
        const std::string block(4096, '#');
        for (ssize_t n; (n = ::write(filler, block.data(), block.size())) > 0;)
            filled += static_cast<size_t>(n);
        std::atomic<pid_t> writerTid{0};
        std::atomic<bool> writerDone{false};
        std::thread writer([&] {
            writerTid.store(::gettid());
            for (int i = 0; i < kLines; ++i)
                AM_STD::debugPrint("writer line %d of the log\n", i);
            writerDone.store(true);
        });
        while (writerTid.load() == 0 || !writesToStderrNow(writerTid.load()))
            std::this_thread::yield();

        const auto forking = std::chrono::steady_clock::now();
        EXPECT_TRUE(forked::forkedChildEnds(forked::Ending::Exit));
        EXPECT_TRUE(forked::forkedChildEnds(forked::Ending::QuickExit));
        std::printf("two forks and their children's ends took %.3f s while a log write waited\n",
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - forking).count());
        std::fflush(stdout);
        std::thread after([] {
            for (int i = 0; i < kLines; ++i)
                AM_STD::debugPrint("after line %d", i);
        });
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
        std::string heard;
        char buffer[4096];
        for (;;)
        {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n > 0)
                heard.append(buffer, static_cast<size_t>(n));
            else if (writerDone.load() && heard.find("after line " + std::to_string(kLines - 1)) != std::string::npos)
                break;
            else
                std::this_thread::yield();
        }
        writer.join();
        after.join();

        ASSERT_GE(heard.size(), filled);
        std::istringstream lines(heard.substr(filled));
        std::string line;
        int nextWriter = 0;
        int nextAfter = 0;
        while (std::getline(lines, line))
        {
            int i = -1;
            if (std::sscanf(line.c_str(), "writer line %d", &i) == 1)
            {
                EXPECT_EQ(line, "writer line " + std::to_string(nextWriter++) + " of the log");
            }
            else if (std::sscanf(line.c_str(), "after line %d", &i) == 1)
            {
                EXPECT_EQ(line, "after line " + std::to_string(nextAfter++));
            }
        }
        EXPECT_EQ(nextWriter, kLines);
        EXPECT_EQ(nextAfter, kLines);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_TRUE(forked::waitForEnd(scenario, std::chrono::seconds(60), status)) << "the fork waited for the write";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(DebugLog, ConsoleGetsTheLinesOnlyWhenQdx2LogAsksForThem)
{
    AM_Debug::setDebuggerOutput(nullptr); // the real stderr
    struct Case
    {
        const char* value; // nullptr: unset
        bool console;
    };
    for (const Case& c : {Case{nullptr, false}, Case{"0", false}, Case{"", false}, Case{"1", true}, Case{"yes", true}})
    {
        SCOPED_TRACE(c.value ? std::string("QDX2_LOG=") + c.value : std::string("QDX2_LOG unset"));
        ScopedLogVariable variable(c.value);
        const std::string console = stderrOf([] {
            AM_STD::debugPrint("first %d\n", 1);
            AM_STD::debugPrint("second");
        });
        if (c.console)
            EXPECT_EQ(console, logPath + " \nno deskTopFile found \nfirst 1\n\nsecond\n");
        else
            EXPECT_EQ(console, "");
    }
}

// Every line reaches stderr in one write, its line feed and the chunks of a long line with it, so that a line another
// process writes into the same pipe (a forked child's) never lands inside it: stderr a socket that keeps the
// boundaries of the writes.
TEST_F(DebugLog, EachLineReachesStderrInOneWrite)
{
    AM_Debug::setDebuggerOutput(nullptr); // the real stderr
    ScopedLogVariable variable("1");
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_EQ(::dup2(fds[1], STDERR_FILENO), STDERR_FILENO);
    const std::string text300(300, 'x');
    AM_STD::debugPrint("short %d", 1);
    AM_STD::debugPrint("a\rb\nc");
    AM_STD::debugPrint(text300.c_str());
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(fds[1]);
    std::vector<std::string> writes;
    char buffer[8192];
    for (ssize_t n; (n = ::recv(fds[0], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        writes.emplace_back(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    EXPECT_EQ(writes, (std::vector<std::string>{logPath + " \n", "no deskTopFile found \n", "short 1\n", "a\rb\n",
                                                "c\n", text300 + "\n"}));
}

TEST_F(DebugLog, DesktopFileIsUsedWhateverQdx2LogSays)
{
    AM_Debug::setDebuggerOutput(nullptr);
    createLogFile();
    ScopedLogVariable variable(nullptr);
    EXPECT_EQ(stderrOf([] { AM_STD::debugPrint("into the file"); }), "");
    EXPECT_EQ(readFile(logPath), "into the file\n");
}

TEST_F(DebugLog, ClosedStderrPipeDoesNotKillTheProcess)
{
    AM_Debug::setDebuggerOutput(nullptr); // the real stderr
    ScopedLogVariable variable("1");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int savedStderr = ::dup(STDERR_FILENO);
    ::close(fds[0]); // nobody reads: writing raises SIGPIPE / EPIPE
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[1]);
    AM_STD::debugPrint("into a closed pipe");
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);

    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "SIGPIPE left pending";
}

TEST_F(DebugLog, AssertionLogsAndThrowsTheExpression)
{
    createLogFile();
    int expressionLine = 0;
    int messageLine = 0;
    try
    {
        expressionLine = __LINE__; AM_Assert(1 + 1 == 3);
        FAIL() << "no exception";
    }
    catch (const char* message)
    {
        EXPECT_STREQ(message, "1 + 1 == 3");
    }
    EXPECT_NO_THROW(AM_Assert(1 + 1 == 2));
    try
    {
        messageLine = __LINE__; AM_AssertMsg(false, "string not valid");
        FAIL() << "no exception";
    }
    catch (const char* message)
    {
        EXPECT_STREQ(message, "string not valid");
    }
    EXPECT_THROW(AM_Debug::assertFailed("AM_Files\\AM_String", 104, "illegal Position"), const char*);
    const std::string here = __FILE__;
    EXPECT_EQ(readFile(logPath),
              "Assert failed at " + here + " line " + std::to_string(expressionLine) + ": \"1 + 1 == 3\"\n" +
                  "Assert failed at " + here + " line " + std::to_string(messageLine) + ": \"string not valid\"\n" +
                  "Assert failed at AM_Files\\AM_String line 104: \"illegal Position\"\n");
    EXPECT_FALSE(AM_Debug::isDebuggerAttached());
}

// A child process traced by this one: the assertion must stop it for the tracer and, even when the tracer passes
// the signal on (as strace does), the child must survive and catch the message.
TEST_F(DebugLog, AssertionBreaksIntoAnAttachedDebuggerWithoutKilling)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(77);
        ::raise(SIGSTOP);
        int code = 1;
        try
        {
            AM_Debug::assertFailed("file", 1, "traced");
        }
        catch (const char* message)
        {
            code = (std::strcmp(message, "traced") == 0 && AM_Debug::isDebuggerAttached()) ? 0 : 2;
        }
        ::_exit(code);
    }
    int traps = 0;
    int status = 0;
    for (;;)
    {
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        const int sig = WSTOPSIG(status);
        if (sig == SIGTRAP)
            ++traps;
        ::ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<intptr_t>(sig == SIGSTOP ? 0 : sig)));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "ptrace is not permitted here";
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(traps, 1);
}

} // namespace
