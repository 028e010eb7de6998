// Text layout of the drawing context on top of the concrete context's measuring and drawing: shortening a label to
// a width and word-wrapped multi-line text.

#include "gui/render/AM_Context.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Text.h"
#include "gui/render/AM_ContextMath.h"

#include <algorithm>
#include <cstring>

using namespace AM_ContextMath;

namespace
{
constexpr int kMaxLineLength = 127;
constexpr int kMaxLines = 2000;
} // namespace

const char* AM_Context::fitText(const char* text, float availableWidth)
{
    if (!text)
    {
        textBuffer[0] = 0;
        return textBuffer;
    }
    // A previous result handed back in is read from a copy, since the result is written over it.
    char copy[kTextBufferSize];
    if (text >= textBuffer && text < textBuffer + kTextBufferSize)
    {
        std::memcpy(copy, textBuffer, sizeof copy);
        copy[kTextBufferSize - 1] = 0;
        text = copy + (text - textBuffer);
    }

    const float measured = getTextWidth(text);
    const int length = AM_STD::Strlen(text);
    if (availableWidth < measured - 8.0f)
    {
        const int n = truncToInt(static_cast<float>(length) * availableWidth / (measured - 8.0f));
        if (n < 1)
            textBuffer[0] = 0;
        else
            AM_STD::shortenMiddle(textBuffer, text, std::min(n, kTextBufferSize - 1));
        return textBuffer;
    }
    const int kept = std::min(length, kTextBufferSize - 1);
    std::memmove(textBuffer, text, static_cast<size_t>(kept));
    textBuffer[kept] = 0;
    return textBuffer;
}

float AM_Context::drawTextWrapped(const char* text, const AM_Rect& rect, int hAlign, float lineHeight)
{
    pushClip();
    clipTo(rect);
    const float measureScale = scale > 0.0f ? scale : 1.0f;
    float usedHeight = 0.0f;
    float lineTop = rect.y;
    int position = 0;
    int lineCount = 0;
    while (text)
    {
        if (lineCount == kMaxLines)
        {
            AM_STD::debugPrint("lots of iterations...");
            break;
        }
        char line[kMaxLineLength + 1];
        line[0] = 0;
        int length = 0;
        const int start = position;
        int lastSpace = -1; // index in line
        bool endOfText = false;
        for (;;)
        {
            const char ch = text[position];
            if (ch == 0)
            {
                endOfText = true;
                break;
            }
            if (ch == '\r' || ch == '\n')
            {
                // A break of CR LF or LF CR counts once.
                ++position;
                const char pair = (ch == '\r') ? '\n' : '\r';
                if (text[position] == pair)
                    ++position;
                break;
            }
            line[length++] = ch;
            line[length] = 0;
            ++position;
            if (ch == ' ')
                lastSpace = length - 1;
            if (!(getTextWidth(line) / measureScale <= rect.width))
            {
                if (lastSpace >= 0)
                {
                    // The next line starts behind the space, which is dropped.
                    position -= length - (lastSpace + 1);
                    length = lastSpace;
                }
                else
                {
                    // The character that did not fit starts the next line.
                    --position;
                    --length;
                }
                line[length] = 0;
                break;
            }
            if (length == kMaxLineLength)
                break;
        }
        if (position == start)
            break;
        ++lineCount;
        if (lineTop < rect.y + rect.height - lineHeight / 2.0f)
            drawText(line, AM_Rect{rect.x, lineTop, rect.width, lineHeight}, hAlign, 0);
        lineTop += lineHeight;
        usedHeight += lineHeight;
        if (endOfText)
            break;
    }
    popClip();
    return usedHeight;
}
