/*
 * Computes rectangle geometry in plain float arithmetic: placement against another rectangle,
 * union, overlap, bounding box and the hit test for resize handles. The modifying methods
 * overwrite the rectangle in place and work from start and size, so right and bottom edges are
 * derived on each call. alignTo splits its code into two parts and runs the same one-axis helper
 * for x and for y. The hit test changes nothing and answers with a handle number or -1.
 */
#include "gui/AM_Rect.h"

#include "foundation/AM_Debug.h"

#include <algorithm>

namespace
{
// New start of a span of `size` placed by one anchor part against [otherStart, otherStart + otherSize].
float anchoredStart(int part, float start, float size, float otherStart, float otherSize)
{
    // Start and size may be x and width or y and height. With the other span at 100, size 40, and
    // an own size of 10, parts 1 to 5 give 90, 100, 115, 130 and 140.
    switch (part)
    {
    case 1: return otherStart - size;
    case 2: return otherStart;
    case 3: return otherStart + (otherSize - size) / 2.0f;
    case 4: return otherStart + otherSize - size;
    case 5: return otherStart + otherSize;
    default: return start;
    }
}

bool inSquare(float px, float py, float left, float top, float size)
{
    // Both edges count as inside, so neighbouring squares share their border and the test order
    // settles it.
    return px >= left && px <= left + size && py >= top && py <= top + size;
}
} // namespace

void AM_Rect::print(const char* label) const
{
    AM_STD::debugPrint("%s: %f %f %f %f", label, static_cast<double>(x), static_cast<double>(y),
                       static_cast<double>(width), static_cast<double>(height));
}

void AM_Rect::alignTo(const AM_Rect& other, int anchor)
{
    // Code 25 is 4 x 6 + 1: right edges flush, and placed directly above the other rectangle.
    if (anchor < 0 || anchor > 35)
        return;
    x = anchoredStart(anchor / 6, x, width, other.x, other.width);
    y = anchoredStart(anchor % 6, y, height, other.y, other.height);
}

void AM_Rect::unite(const AM_Rect& other)
{
    // All four edges are taken before x and y change, since right and bottom need the old start.
    // An empty rectangle is not skipped: its position still stretches the result.
    const float left = std::min(x, other.x);
    const float top = std::min(y, other.y);
    const float right = std::max(x + width, other.x + other.width);
    const float bottom = std::max(y + height, other.y + other.height);
    x = left;
    y = top;
    width = right - left;
    height = bottom - top;
}

void AM_Rect::intersect(const AM_Rect& other)
{
    const float left = std::max(x, other.x);
    const float top = std::max(y, other.y);
    const float right = std::min(x + width, other.x + other.width);
    const float bottom = std::min(y + height, other.y + other.height);
    if (right >= left && bottom >= top)
    {
        x = left;
        y = top;
        width = right - left;
        height = bottom - top;
    }
    else
    {
        width = 0.0f;
        height = 0.0f;
    }
}

void AM_Rect::setBoundingBox(const float* points, int count)
{
    if (!points || count < 2)
        return;
    // Seeding from the first pair, not from zero, keeps the origin out of the box.
    float left = points[0], right = points[0];
    float top = points[1], bottom = points[1];
    for (int i = 1; i < count; ++i)
    {
        left = std::min(left, points[2 * i]);
        right = std::max(right, points[2 * i]);
        top = std::min(top, points[2 * i + 1]);
        bottom = std::max(bottom, points[2 * i + 1]);
    }
    x = left;
    y = top;
    width = right - left;
    height = bottom - top;
}

int AM_Rect::hitTestHandles(float px, float py) const
{
    // Handles shrink from 7 to 5 units once either side is 14 or less.
    const float s = (width > 14.0f && height > 14.0f) ? 7.0f : 5.0f;
    const float half = (s == 7.0f) ? 3.0f : 2.0f;
    if (px >= x + s && px <= x + width - s && py >= y + s && py <= y + height - s)
        return -1;

    // The order decides which handle wins where squares overlap on small controls.
    const struct
    {
        int handle;
        float left, top;
    } squares[] = {
        {5, x + width / 2.0f - half, y + height - s},
        {3, x + width - s, y + height / 2.0f - half},
        {7, x, y + height / 2.0f - half},
        {1, x + width / 2.0f - half, y},
        {0, x, y},
        {2, x + width - s, y},
        {6, x, y + height - s},
        {4, x + width - s, y + height - s},
    };
    for (const auto& square : squares)
    {
        // On a 10 x 10 control at the origin, point (4, 8) lies in the squares of handles 5 and 6;
        // 5 is listed earlier and wins.
        if (inSquare(px, py, square.left, square.top, s))
            return square.handle;
    }
    return -1;
}
