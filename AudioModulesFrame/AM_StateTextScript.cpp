// The state text reader's default script runner: one script machine per state load on the parameter manager's
// keyword table.

#include "AudioModulesFrame/AM_ParaMan.h"
#include "AudioModulesFrame/AM_ParamKeyWords.h"
#include "AudioModulesFrame/AM_ScriptMachine.h"
#include "AudioModulesFrame/AM_StateText.h"

namespace {

class ScriptMachineRunner : public AM_StateScriptRunner {
public:
    explicit ScriptMachineRunner(KeyWordMan* keyWords) : machine(keyWords) {}
    ~ScriptMachineRunner() override { machine.release(); }

    int compileAndRun(char* text, int line, int length) override { return machine.compileAndRun(text, line, length); }
    int getLine() override { return machine.getLine(); }

private:
    ScriptMachine machine;
};

} // namespace

std::unique_ptr<AM_StateScriptRunner> AM_makeScriptMachineRunner(AM_ParaMan& manager)
{
    return std::make_unique<ScriptMachineRunner>(manager.getKeyWords());
}
