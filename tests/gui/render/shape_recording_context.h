#pragma once
// Test support for the vector shapes: a drawing context that records every drawing call in order (with the
// colour in force), a fake view manager that answers colour look-ups and records value-display reports, and a
// listener for the "graphic modified" message.

#include "foundation/AM_Object.h"
#include "gui/AM_GuiObject.h"
#include "gui/AM_ViewControlHost.h"
#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Context.h"

#include <map>
#include <string>
#include <vector>

class ShapeRecordingContext : public AM_Context
{
public:
    struct Call
    {
        std::string op;            // "fillPolygon", "strokePolyline", "fillRect", "frameRect", "fillArc", "drawLine"
        std::vector<float> points; // polygon points (x, y pairs) or the call's numeric arguments
        float lineWidth = 0.0f;
        bool closed = false;
        uint32_t colour = 0;               // current colour, packed 0xRRGGBBAA
        const AM_Colour* paint = nullptr;  // paint source in force
        float colourPosition = -1.0f;      // position of the last setColourAt, -1 when another colour call followed

        int pointCount() const { return static_cast<int>(points.size() / 2); }
    };

    void setPaint(const AM_Colour* colour) override
    {
        AM_Context::setPaint(colour);
        position = -1.0f;
    }
    void setColourAt(const AM_Colour* colour, float at) override
    {
        AM_Context::setColourAt(colour, at);
        position = at;
    }
    void setColourFloats(const float* rgba) override
    {
        AM_Context::setColourFloats(rgba);
        position = -1.0f;
    }
    void fillPolygon(const float* p, int count) override { record("fillPolygon", p, 2 * count); }
    void strokePolyline(const float* p, int count, float width, bool isClosed) override
    {
        record("strokePolyline", p, 2 * count);
        calls.back().lineWidth = width;
        calls.back().closed = isClosed;
    }
    void fillRect(const AM_Rect& r) override
    {
        const float v[4] = {r.x, r.y, r.width, r.height};
        record("fillRect", v, 4);
    }
    void frameRect(const AM_Rect& r) override
    {
        const float v[4] = {r.x, r.y, r.width, r.height};
        record("frameRect", v, 4);
    }
    void fillArc(float cx, float cy, float inner, float outer, float start, float end) override
    {
        const float v[6] = {cx, cy, inner, outer, start, end};
        record("fillArc", v, 6);
    }
    void drawLine(float x0, float y0, float x1, float y1, float width) override
    {
        const float v[4] = {x0, y0, x1, y1};
        record("drawLine", v, 4);
        calls.back().lineWidth = width;
    }

    // The operations in order, e.g. "fillPolygon strokePolyline".
    std::string ops() const
    {
        std::string text;
        for (const Call& c : calls)
            text += (text.empty() ? "" : " ") + c.op;
        return text;
    }

    std::vector<Call> calls;

private:
    void record(const char* op, const float* values, int n)
    {
        Call c;
        c.op = op;
        c.points.assign(values, values + n);
        c.colour = getCurrentColour().getPacked();
        c.paint = getPaintSource();
        c.colourPosition = position;
        calls.push_back(std::move(c));
    }
    float position = -1.0f;
};

// A view manager's services for shapes: named colours and value display record 1.
class FakeShapeHost : public AM_ViewControlHost
{
public:
    FakeShapeHost()
    {
        AM_ViewControlHost::setResolver([](AM_ViewMan* v) -> AM_ViewControlHost* {
            return reinterpret_cast<FakeShapeHost*>(v);
        });
    }
    ~FakeShapeHost() override { AM_ViewControlHost::setResolver(nullptr); }

    // The pointer shapes are built with: it resolves to this host.
    AM_ViewMan* viewMan() { return reinterpret_cast<AM_ViewMan*>(this); }

    AM_Colour* addColour(const char* colourName, uint32_t rgba)
    {
        auto* colour = new AM_Colour(nullptr, colourName, rgba);
        owned.push_back(colour);
        byName[colourName] = colour;
        return colour;
    }

    AM_Colour* findColour(const char* colourName) override
    {
        auto it = byName.find(colourName ? colourName : "");
        return it == byName.end() ? nullptr : it->second;
    }
    AM_ValueDisplayRecord* getValueDisplayRecord(int index) override { return index == 1 ? &record : nullptr; }
    void publishValueDisplay(int index, bool shown) override { published.push_back({index, shown}); }

    AM_ValueDisplayRecord record;
    std::vector<std::pair<int, bool>> published;

    FakeShapeHost(const FakeShapeHost&) = delete;
    FakeShapeHost& operator=(const FakeShapeHost&) = delete;

private:
    struct Owned
    {
        std::vector<AM_Colour*> list;
        void push_back(AM_Colour* c) { list.push_back(c); }
        ~Owned()
        {
            for (AM_Colour* c : list)
                delete c;
        }
    } owned;
    std::map<std::string, AM_Colour*> byName;
};

// Counts "graphic modified" messages (40) sent to the view controls (mask 0x800).
class ModifiedListener : public AM_Object
{
public:
    explicit ModifiedListener(AM_ObjectHost* host) : AM_Object(nullptr)
    {
        flags = AM_ObjectFlag_Control;
        setHost(host);
    }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override
    {
        if (message == AM_Message_GraphicModified)
        {
            ++count;
            lastData = data;
        }
        AM_Object::receiveMessage(sender, message, value, data);
    }
    int count = 0;
    void* lastData = nullptr;
};
