// The parameter manager's state operations: the state text writer and reader, the binary chunks and the packed
// programs. Until the state text code is built in, writing and packing give an empty result and reading and
// program changes change nothing; each says so in the log.

#include "AudioModulesFrame/AM_ParaMan.h"

#include "foundation/AM_Debug.h"

namespace {

char* emptyResult(std::unique_ptr<char[]>& buffer, int& capacity, int* length)
{
    if (!buffer) {
        capacity = 16;
        buffer = std::make_unique<char[]>(static_cast<size_t>(capacity));
    }
    buffer[0] = 0;
    if (length)
        *length = 0;
    return buffer.get();
}

} // namespace

char* AM_ParaMan::writeState(int* length, const char* prefix)
{
    static_cast<void>(prefix);
    AM_STD::debugPrint("AM_ParaMan::writeState: no state text writer\n");
    return emptyResult(stateBuffer, stateCapacity, length);
}

void AM_ParaMan::readState(char* text, int length, int mode)
{
    static_cast<void>(text);
    AM_STD::debugPrint("AM_ParaMan::readState: no state text reader (%d bytes, mode %d)\n", length, mode);
}

uint8_t* AM_ParaMan::packBinaryChunks(int* length)
{
    AM_STD::debugPrint("AM_ParaMan::packBinaryChunks: no packed programs\n");
    return reinterpret_cast<uint8_t*>(emptyResult(stateBuffer, stateCapacity, length));
}

void AM_ParaMan::selectProgram(const uint8_t* packed)
{
    static_cast<void>(packed);
    AM_STD::debugPrint("AM_ParaMan::selectProgram: no packed programs\n");
}
