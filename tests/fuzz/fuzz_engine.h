#pragma once
// The product engine the engine-side fuzz targets feed: one per process, set up once in the scratch home (with
// its file system and default state), the way a host's first instance gets it.

#include "fuzz/fuzz_support.h"
#include "product/QDX2_AudioMan.h"

#include <memory>

namespace fuzz {

inline QDX2_AudioMan& engine()
{
    static std::unique_ptr<QDX2_AudioMan> made = [] {
        ScratchHome::get();
        auto e = std::make_unique<QDX2_AudioMan>(QDX_ProductCode);
        e->setup();
        return e;
    }();
    return *made;
}

// Runs one block of frames (no input, default buffers) so queued changes reach the engine.
inline void runBlock(QDX2_AudioMan& e, int frames = 0)
{
    e.getProcessInfo()->frames = frames;
    e.process();
}

} // namespace fuzz
