#pragma once
// Procedural textures written into a drawing context's buffer through the alpha of what it already holds, so that
// a texture fills the shapes drawn before: fractal gradient noise summed over octaves (grey, or coloured from a
// gradient) and cellular noise (distance to the nearest scattered feature point). Both cover the whole buffer.
//
// Threads: UI thread only. The noise tables are process-wide and filled on first use (guarded, so a first use
// from two threads cannot see a half-filled table).

class AM_Colour;
class AM_Context;

namespace AM_Noise
{
// At most this many octaves are summed: a script cannot make one redraw take seconds.
constexpr int kMaxOctaves = 9;

// Gradient noise at (x, y), about -1..1.
double noise2(double x, double y);
// The fractal sum over octaves (limited to kMaxOctaves): each octave's noise divided by alpha to the power of its
// index, at beta times the previous frequency. 0 when octaves < 1.
double perlinNoise2D(double x, double y, double alpha, double beta, int octaves);
// Grey texture: each pixel's grey is its alpha times the noise normalised over the buffer to 0..1.
void renderPerlinNoise(AM_Context* context, float zoomX, float zoomY, float alpha, float beta, int octaves);
// The same with the normalised noise picking a colour from the gradient (or colour).
void renderPerlinNoiseGradient(AM_Context* context, float zoomX, float zoomY, float alpha, float beta, int octaves,
                               const AM_Colour* gradient);
// Squared distance from (x, y) to the nearest feature point of the 3 x 3 cells around it, limited to 0..1.
float cellNoise(float x, float y, int seed);
// Grey cellular texture: each pixel's grey is its alpha times the cell noise.
void renderCellNoise(AM_Context* context, int seed, float zoom);
} // namespace AM_Noise
