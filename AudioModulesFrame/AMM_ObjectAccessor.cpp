/*
 * Checks script-supplied argument numbers and module indexes before they reach the fixed arrays.
 * The signature parsed at construction sets the argument count that later reads are checked
 * against.
 */
#include "AudioModulesFrame/AMM_ObjectAccessor.h"

#include <algorithm>
#include <iterator>

AMM_ObjectAccessor::AMM_ObjectAccessor() { std::fill(std::begin(indexRegisters), std::end(indexRegisters), -1); }

float AMM_ObjectAccessor::floatArgument(int k) const
{
    return k >= 0 && k < argumentCount() && k < kMaxLetters ? arguments[k].f : 0.0f;
}

int AMM_ObjectAccessor::intArgument(int k) const
{
    return k >= 0 && k < argumentCount() && k < kMaxLetters ? arguments[k].i : 0;
}

AM_AudioObjectMethod::AM_AudioObjectMethod(const char* signature)
{
    int n = 0;
    // A null signature leaves letterCount at 0, so argumentCount() is 0 and argument reads give 0.
    if (signature)
        while (n < kMaxLetters && signature[n]) {
            letters[n] = signature[n];
            ++n;
        }
    letters[n] = 0;
    letterCount = n;
    resultType = n > 0 && letters[0] == 'I' ? 1 : 0;
}

AM_AudioObject* AM_AudioObjectMethod::selectTarget() const
{
    if (targetCount <= 0)
        return nullptr;
    // Indexes 0 and 1 both pick the first target; with three targets, 5 becomes 4, then 2.
    int k = indexValues[0] != 0 ? indexValues[0] - 1 : 0;
    k = std::clamp(k, 0, std::min(targetCount, kMaxTargets) - 1);
    return targets[k];
}

bool AM_ScriptPropertyOwner::setScriptProperty(int, const char* const*, int, float) { return false; }
// Returns false without writing to out.
bool AM_ScriptPropertyOwner::getScriptProperty(int, const char* const*, int, float*) { return false; }
bool AM_ScriptPropertyOwner::callScriptMethod(int, const char* const*, int, const float*) { return false; }
