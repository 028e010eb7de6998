/*
 * Checks how parameter values are packed into a list of size and index records and how a program
 * is restored from it. The tests write values through the rig, take a private copy with pack(),
 * and either walk it with records() or feed it back to selectProgram(). The list opens with a
 * version record under index 0xFFFF and ends at a record of size 0. Each test builds its own Rig,
 * so no state passes between them.
 */
#include "AudioModulesFrame/AM_BinaryChunk.h"
#include "state_test_rig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace statetest;

struct Record {
    int size;
    int index;
    std::vector<uint8_t> payload;
};

// Walks the list until a record of size 0 or until fewer than 4 bytes are left for a header. The
// payload copy trusts h.size, so the records must lie whole within length. Headers are copied out
// with memcpy, which needs no alignment.
std::vector<Record> records(const uint8_t* packed, int length)
{
    std::vector<Record> out;
    int offset = 0;
    while (offset + 4 <= length) {
        AM_PackedRecordHeader h;
        std::memcpy(&h, packed + offset, 4);
        if (h.size == 0)
            break;
        out.push_back({h.size, h.index, std::vector<uint8_t>(packed + offset + 4, packed + offset + 4 + h.size)});
        offset += AM_packedRecordBytes(h.size);
    }
    return out;
}

// The packed set as a program bank keeps it: a copy of length + 4 bytes.
std::vector<uint8_t> pack(Rig& rig)
{
    int length = 0;
    const uint8_t* packed = rig.paraMan->packBinaryChunks(&length);
    EXPECT_NE(packed, nullptr);
    return std::vector<uint8_t>(packed, packed + length + 4);
}

TEST(PackedProgram, RecordsOfTheSavedParameters)
{
    Rig rig; // nothing written before: the buffer is sized for the set itself
    rig.set(rig.envIndex(EnvAmt), 12.5f);
    const std::vector<uint8_t> packed = pack(rig);
    const std::vector<Record> list = records(packed.data(), static_cast<int>(packed.size()));
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].size, 4);
    EXPECT_EQ(list[0].index, 0xFFFF);
    uint32_t version = 0;
    std::memcpy(&version, list[0].payload.data(), 4);
    EXPECT_EQ(version, 0x20200u);

    // Counts what should be packed straight from the parameter table: no meters, and nothing with
    // one of the flag bits 0x8000, 0x0400 or 0x0100. The list has one record more, the version.
    int expected = 0;
    for (int j = 0; j < rig.paraMan->getParameterCount(); ++j) {
        const AM_ParameterInfo& p = *rig.paraMan->getParameterInfo(j);
        if (p.baseType() != k_meter && !(p.flags & 0x8500))
            ++expected;
    }
    EXPECT_EQ(static_cast<int>(list.size()) - 1, expected);
    for (const Record& r : list) {
        if (r.index == rig.envIndex(EnvAmt)) {
            float value;
            std::memcpy(&value, r.payload.data(), 4);
            EXPECT_EQ(value, 12.5f);
        }
        if (r.index == rig.envIndex(EnvCurve)) {
            EXPECT_EQ(r.size, kCurveBytes);
        }
        EXPECT_NE(r.index, rig.envIndex(EnvSong)); // in-song-only: not packed
        EXPECT_NE(r.index, rig.envIndex(EnvLvl));
    }
}

TEST(PackedProgram, LengthCoversTheEndRecord)
{
    Rig rig;
    int length = 0;
    const uint8_t* packed = rig.paraMan->packBinaryChunks(&length);
    const std::vector<Record> list = records(packed, length + 4);
    int end = 0;
    for (const Record& r : list)
        end += AM_packedRecordBytes(r.size);
    // The end is rounded within its group of four and 17 is added: for end = 40, (40 | 3) + 17 =
    // 60, and 41 to 43 give 60 too. That leaves at least 17 bytes after the last record, enough
    // for the end record read below.
    EXPECT_EQ(length, (end | 3) + 17);
    uint16_t size;
    std::memcpy(&size, packed + end, 2);
    EXPECT_EQ(size, 0);
}

TEST(PackedProgram, SelectProgramRestoresValuesAtOnce)
{
    Rig rig;
    rig.set(rig.lfoIndex(LfoRate), 2.5f);
    rig.set(rig.envIndex(EnvMode), 4);
    rig.set(rig.envIndex(EnvTgt), static_cast<float>(rig.lfoIndex(LfoWave)));
    for (int i = 0; i < kCurveBytes; ++i)
        rig.env->curve[i] = static_cast<uint8_t>(i + 1);
    const std::vector<uint8_t> program = pack(rig);

    // Every packed value is changed first, including the curve bytes and the state version, so
    // that a match afterwards can come from nothing but the program.
    rig.set(rig.lfoIndex(LfoRate), 9);
    rig.set(rig.envIndex(EnvMode), 0);
    rig.set(rig.envIndex(EnvTgt), -1);
    std::memset(rig.env->curve, 0, kCurveBytes);
    rig.paraMan->setStateVersion(0x30000, true);

    rig.paraMan->selectProgram(program.data());
    EXPECT_EQ(rig.paraMan->getParameterBlock()->values[rig.lfoIndex(LfoRate)], 2.5f); // no ramp
    EXPECT_EQ(rig.value(rig.envIndex(EnvMode)), 4.0f);
    EXPECT_EQ(rig.value(rig.envIndex(EnvTgt)), static_cast<float>(rig.lfoIndex(LfoWave)));
    // The curve was filled with 1, 2, 3 and so on, so its last byte equals the byte count and
    // shows that the whole block came back.
    EXPECT_EQ(rig.env->curve[kCurveBytes - 1], kCurveBytes);
    EXPECT_EQ(rig.paraMan->getStateVersion(), 0x20200u);
    EXPECT_FALSE(rig.paraMan->getImmediateFlag());
}

TEST(PackedProgram, BoundedSelectReadsNothingBeyondItsLength)
{
    Rig rig;
    rig.set(rig.envIndex(EnvAmt), 50);
    std::vector<uint8_t> program = pack(rig);
    // The list is cut after 0, 5, 10 and more bytes, so cuts fall inside headers as well as
    // payloads. What a cut program restores isn't checked; the full one afterwards must still
    // load.
    rig.set(rig.envIndex(EnvAmt), 0);
    // Cut inside the list: each cut is copied to a buffer of exactly that size.
    for (size_t cut = 0; cut < program.size(); cut += 5) {
        std::vector<uint8_t> part(program.begin(), program.begin() + static_cast<long>(cut));
        rig.paraMan->selectProgram(part.data(), static_cast<int>(part.size()));
    }
    rig.paraMan->selectProgram(program.data(), static_cast<int>(program.size()));
    EXPECT_EQ(rig.value(rig.envIndex(EnvAmt)), 50.0f);
}

TEST(PackedProgram, InactiveModulesAreLeftOut)
{
    Rig rig;
    rig.env->flags |= AM_ModuleFlag_TriggerActive; // no trigger bits: never active
    const std::vector<uint8_t> packed = pack(rig);
    // The version record's index 0xFFFF is no parameter, so it is looked up as parameter 0, which
    // must not belong to the envelope for this check to hold.
    for (const Record& r : records(packed.data(), static_cast<int>(packed.size())))
        EXPECT_NE(rig.paraMan->getParameterInfo(r.index == 0xFFFF ? 0 : r.index)->moduleIndex,
                  rig.env->getModuleIndex());
}

} // namespace
