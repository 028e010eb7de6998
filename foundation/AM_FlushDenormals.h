#pragma once
// Flush-to-zero and denormals-are-zero for an audio block.

#include <xmmintrin.h>

// Sets flush-to-zero and denormals-are-zero (MXCSR bits 0x8040) for its lifetime and gives the caller its control
// word back afterwards. Writing the MXCSR costs tens of cycles each time while reading it costs next to nothing,
// so a caller that runs with both modes on already is left as it is (nested scopes write nothing), and the saved
// word is written back only where the block left another one (a change of mode, or exception flags the caller's
// word did not have yet). Audio thread.
class AM_FlushDenormalsScope
{
  public:
    AM_FlushDenormalsScope() noexcept : saved(_mm_getcsr())
    {
        if ((saved & kBothModes) != kBothModes)
            _mm_setcsr(saved | kBothModes);
    }
    ~AM_FlushDenormalsScope()
    {
        if (_mm_getcsr() != saved)
            _mm_setcsr(saved);
    }
    AM_FlushDenormalsScope(const AM_FlushDenormalsScope&) = delete;
    AM_FlushDenormalsScope& operator=(const AM_FlushDenormalsScope&) = delete;

    static constexpr unsigned kBothModes = 0x8040; // flush-to-zero 0x8000, denormals-are-zero 0x0040

  private:
    unsigned saved;
};
