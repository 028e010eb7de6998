// The effect chain of a composite view's layer: up to four effects per layer from a fixed table, each driven by
// four parameters of 0..100. Most hand their work to the drawing context's image filters; the drop shadow and the
// bump (emboss from the alpha channel) are computed here.
#include "gui/controls/AM_CompositeView.h"

#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

const AM_CompositeView::EffectInfo AM_CompositeView::kEffects[kEffectKinds] = {
    {"none", 0, {}},
    {"shadow", 4, {"size", "offset-x", "offset-y", "alpha"}},
    {"blur", 2, {"blur", "direction"}},
    {"sharpen", 1, {"sharpen"}},
    {"noise", 1, {"strength"}},
    {"tint", 3, {"hue", "saturation", "value"}},
    {"HSV", 3, {"hue", "saturation", "value"}},
    {"bump", 3, {"blur", "curve", "alpha"}},
};

int AM_CompositeView::internalMode(const AM_Context* target, int mode)
{
    if (mode >= 1 && mode <= 10)
        return mode;
    const int selected = target ? target->getBlendMode() : 1;
    return selected >= 1 && selected <= 10 ? selected : 1;
}

void AM_CompositeView::applyLayerEffects(int index)
{
    if (index < 0 || index >= kMaxLayers || !layerBuffer || !layerBuffer->getPixels())
        return;
    const Layer& l = layers[index];
    for (int slot = 0; slot < kEffectSlots; ++slot)
    {
        const int type = l.effectType[slot];
        if (l.effectPhase[slot] != 0 || type < 1 || type >= kEffectKinds)
            continue;
        float p[kEffectParameters];
        for (int i = 0; i < kEffectParameters; ++i)
            p[i] = std::clamp(static_cast<float>(l.effectParameter[slot][i]) * 0.01f, 0.0f, 1.0f);
        switch (type)
        {
        case kEffectShadow:
            applyShadow(l, slot, p);
            break;
        case kEffectBlur:
            layerBuffer->blur(p[0], p[1]);
            break;
        case kEffectSharpen:
            layerBuffer->sharpen(p[0]);
            break;
        case kEffectNoise:
            layerBuffer->addNoise(p[0], p[1]);
            break;
        case kEffectTint:
            layerBuffer->colourize(p[0] * 360.0f, p[1]);
            break;
        case kEffectHsv:
            layerBuffer->adjustHsv(p[0] * 360.0f, p[1] * 2.0f, p[2] * 2.0f);
            break;
        case kEffectBump:
            applyBump(p);
            break;
        default:
            break;
        }
    }
}

void AM_CompositeView::applyShadow(const Layer& l, int slot, const float* p)
{
    if (!scratch || !scratch->getPixels() || !picture)
        return;
    scratch->clear();
    const AM_Rect moved = {bounds.x + p[1] * 10.0f, bounds.y + p[2] * 10.0f, bounds.width, bounds.height};
    layerBuffer->drawInto(scratch.get(), moved, internalMode(scratch.get(), 0));
    uint8_t* bytes = scratch->getPixels();
    const size_t count = static_cast<size_t>(scratch->getWidth()) * scratch->getHeight();
    for (size_t i = 0; i < count; ++i)
        bytes[i * 4] = bytes[i * 4 + 1] = bytes[i * 4 + 2] = 0;
    scratch->blur(p[0], 0.0f);
    scratch->fade(p[3]);
    scratch->applyAlphaMask(layerBuffer.get(), 1.0f, true);
    scratch->drawInto(picture.get(), bounds, internalMode(picture.get(), l.effectBlendMode[slot]));
}

void AM_CompositeView::applyBump(const float* p)
{
    const int w = layerBuffer->getWidth();
    const int h = layerBuffer->getHeight();
    if (w < 1 || h < 1)
        return;
    uint8_t highlight[4] = {255, 255, 128, 255};
    if (const AM_Colour* c = getColour(kColourHighlight))
    {
        const float a = c->getAlpha();
        highlight[0] = static_cast<uint8_t>(std::clamp(c->getRed() * 255.0f * a, 0.0f, 255.0f));
        highlight[1] = static_cast<uint8_t>(std::clamp(c->getGreen() * 255.0f * a, 0.0f, 255.0f));
        highlight[2] = static_cast<uint8_t>(std::clamp(c->getBlue() * 255.0f * a, 0.0f, 255.0f));
        highlight[3] = static_cast<uint8_t>(std::clamp(a * 255.0f, 0.0f, 255.0f));
    }
    if (scratch)
        scratch->clear();
    uint8_t* pixels = layerBuffer->getPixels();
    auto alphaAt = [&](int x, int y) -> int {
        if (x < 0 || y < 0 || x >= w || y >= h)
            return 0;
        return pixels[(static_cast<size_t>(y) * w + x) * 4 + 3];
    };
    std::vector<float> map(static_cast<size_t>(w) * h, 0.0f);
    auto at = [&](int x, int y) -> float& { return map[static_cast<size_t>(y) * w + x]; };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const int g = alphaAt(x, y) - alphaAt(x - 1, y - 1);
            if (g > 0)
                at(x, y) += static_cast<float>(g);
            const int k = alphaAt(x + 1, y + 1) - alphaAt(x, y);
            if (k < 0 && x >= 1 && y >= 1)
                at(x, y) += static_cast<float>(k);
        }
    const float c = 1.0f - p[0];
    auto smooth = [&](int count, auto&& cell) {
        float s = 0.0f;
        for (int i = 0; i < count; ++i)
        {
            float& v = cell(i);
            s = s + (v - s) * c;
            v = s;
        }
    };
    for (int y = 0; y < h; ++y)
    {
        smooth(w, [&](int i) -> float& { return at(i, y); });
        smooth(w, [&](int i) -> float& { return at(w - 1 - i, y); });
    }
    for (int x = 0; x < w; ++x)
    {
        smooth(h, [&](int i) -> float& { return at(x, i); });
        smooth(h, [&](int i) -> float& { return at(x, h - 1 - i); });
    }
    float lo = 0.0f;
    float hi = 0.0f;
    for (float v : map)
    {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    const float up = hi > 0.0f ? 255.0f / hi : 0.0f;
    const float down = lo < 0.0f ? -255.0f / lo : 0.0f;
    const float f = p[1] * 10.0f + 1.0f;
    const float strength = p[2];
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const float v = at(x, y);
            uint8_t* px = pixels + (static_cast<size_t>(y) * w + x) * 4;
            const int a = px[3];
            if (v > 0.0f && static_cast<int>(up * v) >= 1)
            {
                const int n = static_cast<int>(std::tanh(f * up * v / 255.0f) * 255.0f * strength);
                uint8_t t[4];
                for (int i = 0; i < 4; ++i)
                    t[i] = static_cast<uint8_t>(((((highlight[i] * (n & 255) + 255) >> 8) * a + 255) / 256));
                if (t[3] != 0)
                    for (int i = 0; i < 4; ++i)
                        px[i] = static_cast<uint8_t>(px[i] + t[i] - ((t[i] * px[i] + 255) >> 8));
            }
            else if (v < 0.0f && (hi > 0.0f ? static_cast<int>(up * v) < 0 : true))
            {
                const int d = static_cast<int>(std::tanh(down * v * f / 255.0f) * 255.0f * strength);
                const int n = (((-d) & 255) * a + 255) >> 8;
                if (n != 0)
                {
                    for (int i = 0; i < 3; ++i)
                        px[i] = static_cast<uint8_t>((px[i] * (255 - n) + 255) >> 8);
                    px[3] = static_cast<uint8_t>(a + n - ((n * a + 255) >> 8));
                }
            }
        }
}
