#pragma once
// Shared helpers of the script engine tests: a machine with a plain keyword table whose diagnostics are
// captured, and the error code of the last failed section.

#include "AudioModulesFrame/AM_ParamKeyWords.h"
#include "AudioModulesFrame/AM_ScriptMachine.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace scripttest {

// Collects the script engine's output while it lives.
class CapturedOutput {
public:
    // Captures nest: the innermost capture receives the output, the one before it gets it back afterwards.
    CapturedOutput() : previous(current())
    {
        current() = this;
        AM_setScriptOutput(&CapturedOutput::append, this);
    }
    ~CapturedOutput()
    {
        current() = previous;
        AM_setScriptOutput(previous ? &CapturedOutput::append : nullptr, previous);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    bool contains(const std::string& text) const { return log.find(text) != std::string::npos; }
    size_t count(const std::string& text) const
    {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }
    // The code of the last "Error in Line %d: Code %d" line, 0 when none.
    int lastError() const
    {
        const size_t at = log.rfind("Error in Line ");
        if (at == std::string::npos)
            return 0;
        int line = 0;
        int code = 0;
        return std::sscanf(log.c_str() + at, "Error in Line %d: Code %d", &line, &code) == 2 ? code : 0;
    }

    std::string log;

private:
    static CapturedOutput*& current()
    {
        static CapturedOutput* active = nullptr;
        return active;
    }
    CapturedOutput* previous;

    static void append(const char* text, int length, void* user)
    {
        static_cast<CapturedOutput*>(user)->log.append(text, static_cast<size_t>(length));
    }
};

// A machine over its own keyword table (built-ins and user functions, no engine objects).
struct Script {
    explicit Script(KeyWordMan* table = nullptr)
        : keyWords(table ? nullptr : std::make_unique<KeyWordMan>()),
          machine(std::make_unique<ScriptMachine>(table ? table : keyWords.get()))
    {
    }
    ~Script()
    {
        if (machine)
            machine->release();
    }

    // One section; the text is what follows "<?".
    int run(const char* text, int line = 1) { return machine->compileAndRun(text, line, static_cast<int>(std::strlen(text))); }
    int error() const { return output.lastError(); }
    float f(const char* name, int element = 0) const
    {
        float v = -12345.0f;
        machine->readVariable(name, &v, element);
        return v;
    }
    int i(const char* name, int element = 0) const
    {
        int v = -12345;
        machine->readVariable(name, &v, element);
        return v;
    }
    bool has(const char* name) const { return machine->findVariable(name) != nullptr; }

    CapturedOutput output;
    std::unique_ptr<KeyWordMan> keyWords;
    std::unique_ptr<ScriptMachine> machine;
};

} // namespace scripttest
