#pragma once
// Per-pixel blend modes and the resampling filters used when one drawing context is composited into another.
//
// Pixels are the drawing context's premultiplied 4-byte pixels: bytes 0..2 colour channels, byte 3 alpha. A packed
// pixel is the 32-bit little-endian value of its four bytes (byte 0 in the lowest 8 bits). Everything here works on
// its arguments only (integer arithmetic for the blends), so any thread may call it; the GUI calls it on its UI
// thread.

#include <cstdint>

// The "blendMode" / "BlendMode" property values of controls.
enum AM_BlendMode : int32_t
{
    AM_Blend_Selected = 0, // the target context's current blend mode
    AM_Blend_Normal = 1,   // premultiplied source-over
    AM_Blend_Multiply = 2,
    AM_Blend_Screen = 3,
    AM_Blend_Overlay = 4,
    AM_Blend_Darken = 5,
    AM_Blend_Lighten = 6,
    AM_Blend_ColourDodge = 7,
    AM_Blend_ColourBurn = 8,
    AM_Blend_Difference = 9,
    AM_Blend_Colour = 10, // source colour scaled by the destination's luminance
};

// The filter used when a context is drawn into another at a different size ("Scale Algorithm" menu).
enum AM_ScaleAlgorithm : int32_t
{
    AM_Scale_NearestNeighbour = 0,
    AM_Scale_Bilinear = 1,
    AM_Scale_Cubic = 2,     // B = 1, C = 0, weights per column
    AM_Scale_Catrom = 3,    // B = 0, C = 0.5, per column
    AM_Scale_Mitchell = 4,  // B = C = 1/3, per column
    AM_Scale_Cubic2Pass = 5,    // B = 1, C = 0, 16-phase table
    AM_Scale_Catrom2Pass = 6,   // B = 0, C = 0.5, 16-phase table
    AM_Scale_Mitchell2Pass = 7, // B = C = 1/3, 16-phase table; any other value: 16 phases with B = 0, C = 0.5
};

inline constexpr int AM_BlendModeCount = 11;
inline constexpr int AM_ScaleAlgorithmCount = 8;

// Keyword list of the blend modes in value order, 32-byte entries ended by an empty entry (for property tables and
// AM_GuiObject::findKeyword): "selected", "normal", ..., "colour".
extern const char AM_BlendModeKeywords[AM_BlendModeCount + 1][32];
// Menu texts of the scale algorithms in value order ("Nearest Neighbour" .. "Mitchell 2pass"), ended by an empty
// entry.
extern const char AM_ScaleAlgorithmNames[AM_ScaleAlgorithmCount + 1][32];

// Blends the packed source pixel into the 4 destination bytes with the mode. Modes 0 and 1 blend "normal"; modes
// outside 0..10 leave the destination unchanged, and so does every mode but "normal" for a source of alpha 0.
// Results are limited to 0..255 (they leave that range only for pixels whose colour exceeds their alpha).
void blendPixel(uint8_t* destination, uint32_t source, int mode);

// Weight of the Mitchell-Netravali cubic with parameters b and c for a tap at the given distance.
float cubicFilterWeight(float distance, float b, float c);
// Weights of the four taps floor(p) - 1 .. floor(p) + 2 of a sample with the given fraction f = p - floor(p):
// w(f + 1), w(f), w(1 - f), w(2 - f).
void cubicFilterTaps(float fraction, float b, float c, float out[4]);
// B and C of a cubic scale algorithm: 2 and 5 give (1, 0), 4 and 7 (1/3, 1/3), every other value (0, 0.5).
void cubicFilterParameters(int algorithm, float& b, float& c);
