#pragma once
// The modulation cable: two socket centres turned into a sagging curve of 8 to 64 points, the area it covers,
// the part of it near a redraw area, and its drawing as a shaded tube (four tube styles) or a thin line. The two
// colours the tube is shaded between are shared by every cable of the process.
// Threads: UI thread only.

#include "gui/AM_Rect.h"
#include "gui/AM_ViewControl.h"

class AM_Colour;
class AM_Context;

namespace AM_WireCable
{
inline constexpr int kPointRoom = 128; // room a socket keeps; a computed cable has 8 to 64 points
inline constexpr int kMinPoints = 8;
inline constexpr int kMaxPoints = 64;
inline constexpr int kStyleCount = 5;
inline constexpr int kStyleLine = 4;
inline constexpr int kDefaultStyle = 3;

// "thick and solid", "thick and see thru", "slim and solid", "slim and see thru", "line"; null outside 0..4.
const char* styleName(int style);
// The style of that name, -1 for none (a null name included).
int styleFromName(const char* name);

// The curve from the upper end to the lower end (the second end when both lie at one height); the count.
int computeCablePoints(AM_Point* out, const AM_Point& start, const AM_Point& end);
// The smallest whole-pixel rectangle holding the points (empty for no points).
AM_Rect cableBounds(const AM_Point* points, int count);
// The points inside the rectangle grown by 20 pixels: first is one before the first of them (at least 0), last
// one after the last (at most count - 1). False when none lies there.
bool findPointsNearRect(const AM_Rect& rect, const AM_Point* points, int count, int* first, int* last);
// Draws the part of the cable near the redraw area in the style (outside 0..4 reads as the default). Without a
// colour the colour of the last cable drawn is used.
void drawCable(const AM_Rect& dirty, AM_Context* context, const AM_Point* points, int count,
               const AM_Colour* colour, int style);
} // namespace AM_WireCable
