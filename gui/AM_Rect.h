#pragma once
// AM_Rect: the float rectangle of bounds, dirty areas and clip areas, in view coordinates. A plain record of four
// floats (width and height are never negative in use) with its helpers. Any thread; no allocation.

// A point in view coordinates.
struct AM_Point
{
    float x = 0.0f;
    float y = 0.0f;
};

struct AM_Rect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    // Anchor code = horizontal part x 6 + vertical part, each part:
    // 0 unchanged, 1 outside before, 2 flush with the start, 3 centred, 4 flush with the end, 5 outside after.
    static constexpr int anchorCode(int horizontal, int vertical) { return horizontal * 6 + vertical; }

    // Debug line "<label>: x y width height".
    void print(const char* label) const;
    // Moves the rectangle to the anchor code's place relative to other; the size is kept. Parts outside 0..5
    // (codes below 0 or above 35) leave that axis unchanged.
    void alignTo(const AM_Rect& other, int anchor);
    // Becomes the smallest rectangle holding both.
    void unite(const AM_Rect& other);
    // Becomes the overlap. Rectangles that only touch overlap with zero size in that direction; without overlap
    // width and height become 0 and x, y stay.
    void intersect(const AM_Rect& other);
    // Bounding box of count (x, y) pairs at points (2 x count floats); nothing for NULL or a count below 2.
    void setBoundingBox(const float* points, int count);
    // Which of the eight design-mode resize handles holds the point: 0 top left, clockwise to 7 left middle;
    // -1 inside (off the handles) or outside.
    int hitTestHandles(float px, float py) const;

    bool operator==(const AM_Rect&) const = default;
};

static_assert(sizeof(AM_Rect) == 16);
