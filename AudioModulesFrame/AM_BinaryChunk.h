#pragma once
// Binary chunks of the state text and the packed parameter set.
//
// A binary chunk is a 16-byte header (magic "cbMA", payload size, the parameter's minimum and default as float
// bits; 32-bit words in the writer's byte order) followed by the payload, the parameter's data block. The binary
// area of a state is the plain concatenation of its chunks; chunk numbers count from 0 in writing order.
//
// The packed parameter set (program record list) is a sequence of 4-byte aligned records {uint16 size,
// uint16 index, payload padded to 4}: index 0xFFFF is the state-version record, size 0 ends the list.
//
// Everything here works on caller memory only: any thread, no locks, no allocation.

#include <cstdint>

inline constexpr uint32_t AM_BinaryChunkMagic = 0x414D6263u;         // bytes "cbMA" on a little-endian machine
inline constexpr uint32_t AM_BinaryChunkMagicSwapped = 0x63624D41u;  // the same written in the other byte order

struct AM_BinaryChunkHeader {
    uint32_t magic;
    int32_t size;         // payload bytes: the parameter's maximum, truncated
    uint32_t minimumBits; // the parameter's minimum, bit pattern of the float
    uint32_t defaultBits; // the parameter's default, bit pattern of the float
};
static_assert(sizeof(AM_BinaryChunkHeader) == 16);

// The payload of chunk `number` of an area of areaLength bytes, and its size in *outSize; null (and 0) when the
// area is null, the number is negative, or any chunk up to the wanted one lacks the magic or does not lie wholly
// inside the area. A chunk written in the other byte order is converted in place when it is first met: its
// header words always, its payload word by word unless isByteString is set.
uint8_t* findBinaryChunk(uint8_t* area, int areaLength, int number, int* outSize, bool isByteString);

// Packed parameter set records.
inline constexpr uint16_t AM_PackedVersionIndex = 0xFFFF;
inline constexpr uint16_t AM_PackedFirstReservedIndex = 0xFFF1; // indices from here on are never parameters

struct AM_PackedRecordHeader {
    uint16_t size;  // payload bytes; 0 ends the list
    uint16_t index; // parameter index, or AM_PackedVersionIndex
};
static_assert(sizeof(AM_PackedRecordHeader) == 4);

// Bytes one record with this payload takes (header and padding included).
inline constexpr int AM_packedRecordBytes(int payloadSize) { return 4 + ((payloadSize + 3) & ~3); }
