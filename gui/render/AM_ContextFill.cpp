// Software polygon fills of the drawing context: an anti-aliased even-odd scanline fill with 16 sub-scanlines per
// pixel row and a vertical gradient.

#include "gui/render/AM_Context.h"

#include "foundation/AM_Debug.h"
#include "gui/render/AM_ContextMath.h"

#include <algorithm>
#include <cmath>

using namespace AM_ContextMath;

namespace
{
// scanFill has this number built into its 16.0f divisor and its 15.9375f alpha factor as well, so
// the three have to change together.
constexpr int kSubScanlines = 16;
constexpr int kCoverageColumns = 4096;
constexpr int kLastCoverageColumn = 4000; // spans are cut here
constexpr float kOpenSpanEnd = 4096.0f;   // an unpaired last crossing runs to here

struct Edge
{
    float x0, y0; // upper end
    float x1, y1; // lower end
};

// Adds the horizontal coverage of the span (a, b) to the row; a span within one column adds b - a to it.
void addSpan(float* coverage, float a, float b)
{
    // A span (2.25, 4.5) puts 0.75 into column 2, 1 into column 3 and 0.5 into column 4. Raising a
    // to 0 first turns a span wholly left of the row into an empty one, which the next test drops.
    a = std::max(a, 0.0f);
    // The negated comparison also rejects a NaN end, before anything is converted to int.
    if (!(b > a) || a > static_cast<float>(kLastCoverageColumn))
        return;
    const float i = std::floor(a);
    int next = static_cast<int>(i);
    if (a > i)
    {
        coverage[next] += 1.0f - (a - i);
        ++next;
    }
    const float fb = std::floor(b);
    const int e = static_cast<int>(std::min(fb, static_cast<float>(kLastCoverageColumn)));
    for (int column = next; column <= e; ++column)
        coverage[column] += 1.0f;
    // Column e was credited in full above, so the part beyond b is taken back: (2.25, 2.75) leaves
    // 0.75 - 0.25 = 0.5. A whole-number b leaves nothing in column e, which makes the right end
    // exclusive.
    coverage[e] -= 1.0f - (b - fb);
}
} // namespace

void AM_Context::fillPolygonSoftware(const float* points, int count, const AM_Colour* colour)
{
    if (!pixels || !colour)
        return;
    scanFill(points, count, *colour, 0.0f, 0.0f, true);
}

void AM_Context::fillPolygon(const float* points, int count)
{
    if (!pixels)
        return;
    if (!paintSource)
    {
        AM_STD::debugPrint("PaintColour is NULL");
        return;
    }
    scanFill(points, count, *paintSource, originX, originY, false);
}

// The callers use the origin in opposite ways. fillPolygon adds it to the points; with software
// set the points stay as they are and the sampling moves instead, so a point lands on the pixel at
// point minus origin.
void AM_Context::scanFill(const float* points, int count, const AM_Colour& colour, float pointOffsetX,
                          float pointOffsetY, bool software)
{
    if (!points || count < 2)
        return;
    if (count > kFillMaxPoints)
    {
        AM_STD::debugPrint("AM_Context: polygon of %d points not filled", count);
        return;
    }

    // The polygon is closed implicitly (edge count - 1 -> 0), so the caller's array is only read.
    Edge edges[kFillMaxPoints];
    int edgeCount = 0;
    AM_Rect box;
    box.x = points[0] + pointOffsetX;
    box.y = points[1] + pointOffsetY;
    float right = box.x, bottom = box.y;
    for (int p = 0; p < count; ++p)
    {
        const int q = (p + 1 == count) ? 0 : p + 1;
        const float ax = points[2 * p] + pointOffsetX, ay = points[2 * p + 1] + pointOffsetY;
        const float bx = points[2 * q] + pointOffsetX, by = points[2 * q + 1] + pointOffsetY;
        box.x = std::min(box.x, ax);
        box.y = std::min(box.y, ay);
        right = std::max(right, ax);
        bottom = std::max(bottom, ay);
        // A horizontal edge would divide by zero in the crossing formula, and a NaN y would upset
        // the sort.
        if (ay == by || !(ay == ay) || !(by == by))
            continue;
        edges[edgeCount++] = (ay < by) ? Edge{ax, ay, bx, by} : Edge{bx, by, ax, ay};
    }
    box.width = right - box.x;
    box.height = bottom - box.y;
    if (!software)
    {
        box.print("boundingBox of path");
        AM_STD::debugPrint("Origin %f %f", static_cast<double>(originX), static_cast<double>(originY));
    }

    // Stable insertion sort by upper y (allocates nothing).
    for (int k = 1; k < edgeCount; ++k)
    {
        const Edge e = edges[k];
        int m = k;
        while (m > 0 && edges[m - 1].y0 > e.y0)
        {
            edges[m] = edges[m - 1];
            --m;
        }
        edges[m] = e;
    }

    // With originX 100 and width 200, the software case accepts crossings from -900 to 300 and
    // pixel 0 reads coverage column 100; the other case accepts -1000 to 201 and reads from column
    // 0.
    const float sampleOffsetY = software ? originY : 0.0f;
    const float acceptLow = software ? originX - 1000.0f : -1000.0f;
    const float acceptHigh = software ? originX + static_cast<float>(width) : static_cast<float>(width) + 1.0f;
    const int columnOffset = software ? truncToInt(originX) : 0;

    float coverage[kCoverageColumns] = {};
    bool rowHasCrossing = false;
    int firstEdge = 0;
    const int subScanlines = height * kSubScanlines;
    for (int n = 0; n < subScanlines; ++n)
    {
        const float y = (static_cast<float>(n) + 0.5f) / 16.0f + sampleOffsetY;
        // y only grows, so edges passed here are never needed again. An ended edge queued behind a
        // longer one stays in the list and is rejected by the sign test below.
        while (firstEdge < edgeCount && edges[firstEdge].y1 < y)
            ++firstEdge;

        int crossingCount = 0;
        for (int k = firstEdge; k < edgeCount && edges[k].y0 <= y; ++k)
        {
            const Edge& e = edges[k];
            if ((e.y0 - y) * (e.y1 - y) > 0.0f)
                continue;
            const float x = e.x0 + (y - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
            // A crossing beyond the accepted window is moved to its edge rather than dropped: dropping one
            // crossing of a pair would flip the even-odd parity of the whole row.
            if (x == x && crossingCount < kCrossingCapacity)
                crossingX[crossingCount++] = std::clamp(x, acceptLow, acceptHigh);
        }
        if (crossingCount > 0)
        {
            rowHasCrossing = true;
            std::sort(crossingX, crossingX + crossingCount);
            // Sorted crossings pair up as inside spans: 10, 20, 30 fill 10 to 20 and then 30 to
            // kOpenSpanEnd.
            for (int k = 0; k < crossingCount; k += 2)
                addSpan(coverage, crossingX[k], (k + 1 < crossingCount) ? crossingX[k + 1] : kOpenSpanEnd);
        }

        // Pixels are written after the last sub-scanline of a row. A row without crossings added
        // no coverage, so it needs no clearing either.
        if (n % kSubScanlines != kSubScanlines - 1 || !rowHasCrossing)
            continue;
        rowHasCrossing = false;
        const int row = n / kSubScanlines;
        const float rowHeight = static_cast<float>(row) + sampleOffsetY;
        // Measured from the row's upper edge: row 15 of a box from 10 to 30 gives 0.25. A
        // fractional box top makes the first row's value slightly negative.
        const float position = box.height > 0.0f ? (rowHeight - box.y) / box.height : 0.0f;
        scratchColour.setFromGradient(colour, position);
        const float rowAlpha = scratchColour.a * 15.9375f; // 255 / 16: all 16 sub-scanlines give 255
        for (int k = 0; k < width; ++k)
        {
            const int column = columnOffset + k;
            if (column < 0 || column >= kCoverageColumns)
                continue;
            // c is the source alpha on a 0 to 255 scale; opaque paint on 8 of 16 sub-scanlines
            // gives 127.5, stored as 127. Below 1 it would truncate to no alpha at all.
            const float c = coverage[column] * rowAlpha;
            if (!(c >= 1.0f))
                continue;
            const uint8_t source[4] = {truncToByte(scratchColour.r * c), truncToByte(scratchColour.g * c),
                                       truncToByte(scratchColour.b * c), truncToByte(c)};
            const int inverse = 255 - source[3];
            uint8_t* p = pixelAddress(k, row);
            // Source-over with a premultiplied source. Adding 255 before the shift keeps opaque
            // pixels opaque: 255 under a source alpha of 128 gives (255 * 127 + 255) >> 8 = 127,
            // and 127 + 128 = 255.
            for (int b = 0; b < 4; ++b)
                p[b] = clampToByte(((p[b] * inverse + 255) >> 8) + source[b]);
        }
        std::fill(coverage, coverage + kCoverageColumns, 0.0f);
    }
}
