#pragma once
// Vector shapes: graphics that draw themselves with the context's fills and strokes, so one script record gives a
// resolution-independent knob face, pointer, scale, panel or button. Controls draw them with a value 0..1 (a knob
// position, a button state) that moves angles or blends colours; the shape lab edits their parameters by dragging.
//   AM_Shape           the base: 16 colour slots, shape-lab parameter access, outline, script writing/reading;
//   AM_ShapeRotateTri  "rotate tri"     a filled triangle pointer turned by the value;
//   AM_ShapeTickRing   "tick ring"      a scale of main and division ticks (bars or dots) along an arc;
//   AM_ShapeCirc       "circ"           a ring sector whose angles, radii and colour follow the value, with needle;
//   AM_ShapeStar       "star shape"     a star with rounded corners and bowed edges, rotated by the value;
//   AM_RoundRect       "rounded rect"   a filled, framed rounded rectangle;
//   AM_LolliRect       "lolli rect"     a rounded rectangle with a soft drop shadow;
//   AM_CaptionRect     "captioned rect" a rounded rectangle with a caption band and a bevelled frame.
//
// Geometry: angles are degrees clockwise from straight up (the star alone: from +x, see AM_ShapeStar); the point
// at angle a and distance r from (cx, cy) is (cx + r sin a, cy - r cos a). Point arrays are (x, y) float pairs.
//
// View manager services (colour look-up by name, value display 1) come through AM_ViewControlHost::of(viewMan);
// without a view manager names find no colour and value reports go nowhere.
//
// Ownership: the colour slots are borrowed from the view manager's colour list (the shape never deletes them).
// The view manager owns registered shapes (graphic list). Threads: UI thread only. Failures: a missing colour
// skips the part it colours; an empty or non-finite rectangle, or a shape whose polygon would not fit its point
// buffer, draws nothing; unknown script names are ignored.

#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Graphic.h"

#include <cstdint>
#include <cstdio>
#include <string>

class AM_Context;
struct AM_PropertyDesc;

class AM_Shape : public AM_Graphic
{
public:
    static constexpr int kColourSlots = 16;
    static constexpr int kRoundRectMaxPoints = 4 * 63; // roundRectOutline writes at most this many points
    static constexpr int kStarMaxPoints = 600;
    static constexpr int kTickMaxPoints = 50;
    // Message 42: a colour changed (data = the colour). Shapes using it announce themselves as modified.
    static constexpr int kMessageColourModified = 42;

    // Graphic base, kind 2 (vector shape), shape flag 0x400000, colour slots cleared.
    AM_Shape(AM_ViewMan* viewMan, int themeIndex);

    // Message 42 whose colour sits in a used slot broadcasts message 40 (mask 0x800) for this shape; then the
    // graphic base (message 25 writes the script).
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    // Draws the kind into rect at value 0..1. colour0 and colour1, when not NULL, stand in for slots 0 and 1
    // during this draw. angle and alpha are not used by shapes. Nothing without a context.
    void draw(AM_Context* context, const AM_Rect& rect, float value, float angle, float alpha, AM_Colour* colour0,
              AM_Colour* colour1) override;
    // The graphic lines (with the table entries of table kinds), then one "colour" line per used slot holding a
    // colour, then the kind's own values. Nothing without a file.
    void writeScript(FILE* file) override;
    // The graphic's width, height, scalable and table entries; "colour" with id 0..15 sets that slot to the
    // colour of that name (NULL when there is none); then the kind's own names. Others are ignored.
    void setProperty(const char* propertyName, int id, const char* valueText) override;

    // Number of slots the kind uses.
    virtual int getColourCount() const { return 0; }
    // Stores the colour (NULL clears) in slot 0..15 and broadcasts message 40 to the view controls; other
    // indexes are ignored.
    virtual void setColour(int index, AM_Colour* colour);
    // NULL outside 0..15.
    virtual AM_Colour* getColour(int index) const;
    // Shape-lab parameters.
    virtual int getParameterCount();
    // The parameter's name; "huh?" (table kinds "none") outside the range.
    virtual const char* getParameterName(int index);
    // Moves parameter index by delta steps within its range, reports the new value and announces the change.
    virtual void changeParameter(int index, float delta);
    // Writes the outline polygon for (rect, value) into points (room for maxPoints points) and returns its point
    // count; 0 when the kind has none or it does not fit.
    virtual int getOutline(float* points, const AM_Rect& rect, float value, int maxPoints);

    // The rounded-rectangle outline shared with the panes: radius below 2 gives the 4 corners (x, y), (x, y + h),
    // (x + w, y + h), (x + w, y); otherwise clamp(int(radius), 2, 63) points per corner, clockwise on screen from
    // the top of the left edge. points needs room for kRoundRectMaxPoints points. Returns the point count.
    static int roundRectOutline(float* points, const AM_Rect& rect, float radius);

    // A new shape of a script type name ("circ", "rotate tri", "rounded rect", "lolli rect", "captioned rect",
    // "star shape", "tick ring"), or NULL for any other name. The caller owns (registers) it.
    static AM_Shape* createByTypeName(AM_ViewMan* viewMan, const char* typeName, int themeIndex);

protected:
    // The kind's drawing with the slots of this draw (overrides applied); rect has a positive, finite size.
    virtual void drawShape(AM_Context* context, const AM_Rect& rect, float value, AM_Colour* const* colours);
    // The kind's own GR_PROPERTY lines (appended to text) and names; the base has none.
    virtual void writeValues(std::string& text);
    virtual bool setValue(const char* propertyName, int id, const char* valueText);
    // Sets the name from a pattern with one %d, numbered with the graphic counter.
    void setNameFromPattern(const char* pattern);
    // Announces the change to the view controls (message 40, mask 0x800).
    void announceModified();
    // The view manager's colour of that name, or NULL.
    AM_Colour* lookUpColour(const char* colourName) const;
    // Writes record 1 of the view manager's value display and publishes it.
    void showValue(const char* label, const char* text) const;
    // The shape-lab step of the non-table kinds: field = clamp(field + change, lo, hi), "<name>: %.2f" shown under
    // label, then message 40. A NULL field (index out of range) only publishes the display and announces.
    void adjustParameter(float* field, float change, float lo, float hi, const char* label,
                         const char* parameterName);
    // One "\nGR_PROPERTY graphic='<name>' name='<property>' id='<id>' value='%.2f'" line appended to text.
    void appendValueLine(std::string& text, const char* propertyName, int id, float value) const;

    AM_Colour* colours[kColourSlots] = {};
};

// Table kinds: parameters are AM_PropertyDesc entries (script reading and writing, shape lab).
class AM_ShapeTableKind : public AM_Shape
{
public:
    // One float parameter: name, range, the default the script writer leaves out, shape-lab step.
    struct TableEntry
    {
        const char* name;
        float minimum;
        float maximum;
        float defaultValue;
        float step;
    };

    using AM_Shape::AM_Shape;

    // One float entry per table row, pointing at the kind's field.
    int describeProperties(AM_PropertyDesc* entries) override;
    int getParameterCount() override;
    const char* getParameterName(int index) override;
    // clamp(value + delta x step, min, max), then message 40; nothing else for an index out of range.
    void changeParameter(int index, float delta) override;

protected:
    virtual const TableEntry* getTable(int& count) const = 0;
    // The field of table row index (index is within the table).
    virtual float* parameterField(int index) = 0;
};

class AM_ShapeRotateTri : public AM_ShapeTableKind
{
public:
    // Keeps the graphic's default name "Shape %d".
    AM_ShapeRotateTri(AM_ViewMan* viewMan, int themeIndex);

    const char* getTypeName() const override { return "rotate tri"; }
    int getColourCount() const override { return 1; }
    // Tip, then the base corners at a - 180 + arrowAngle / 2 and a - 180 - arrowAngle / 2 seen from the tip.
    int getOutline(float* points, const AM_Rect& rect, float value, int maxPoints) override;

    float minAngle = -150.0f;
    float maxAngle = 150.0f;
    float innerRadius = 50.0f; // percent of half the rect width
    float outerRadius = 70.0f;
    float arrowAngle = 60.0f; // apex angle, degrees

protected:
    const TableEntry* getTable(int& count) const override;
    float* parameterField(int index) override;
    void drawShape(AM_Context* context, const AM_Rect& rect, float value, AM_Colour* const* colours) override;
};

class AM_ShapeTickRing : public AM_ShapeTableKind
{
public:
    static constexpr int kMaxTicks = 100;    // numTicks beyond the table's range is drawn as this many
    static constexpr int kMaxDivisions = 10; // likewise numDivs

    AM_ShapeTickRing(AM_ViewMan* viewMan, int themeIndex);

    const char* getTypeName() const override { return "tick ring"; }
    int getColourCount() const override { return 1; }

    // Tick geometry, public for the shape lab and tests: the number of ticks drawn, and the polygon of tick i
    // (room for kTickMaxPoints points) -> its point count, 0 when i is out of range.
    int getTickCount() const;
    bool isMainTick(int index) const;
    int getTickPolygon(float* points, const AM_Rect& rect, int index) const;

    float minAngle = -150.0f;
    float maxAngle = 150.0f;
    float numTicks = 5.0f;
    float numDivs = 0.0f;     // division ticks between two main ticks
    float innerRadius = 50.0f; // percent of half the rect width
    float outerRadius = 70.0f;
    float tickWidth = 2.0f;   // percent of half the rect width
    float divWidth = 1.0f;    // percent of the tick width
    float divLen = 0.0f;      // percent of the outer radius
    float shape = 0.0f;       // 0 bars, 1 dots

protected:
    const TableEntry* getTable(int& count) const override;
    float* parameterField(int index) override;
    void drawShape(AM_Context* context, const AM_Rect& rect, float value, AM_Colour* const* colours) override;
};

class AM_ShapeCirc : public AM_Shape
{
public:
    // Slots 0..8 take the view manager's colours "defaultCirc1" .. "defaultCirc9".
    AM_ShapeCirc(AM_ViewMan* viewMan, int themeIndex);

    const char* getTypeName() const override { return "circ"; }
    int getColourCount() const override { return 9; }
    int getParameterCount() override { return 8; }
    const char* getParameterName(int index) override;
    void changeParameter(int index, float delta) override;

    // The fill colour at value v: slots 0 and 1 blended at 2v below 0.5, else slots 1 and 2 at 2(v - 0.5); an
    // empty first slot takes the second, an empty second leaves the first, both empty give opaque black.
    static void blendColours(float out[4], const AM_Colour* first, const AM_Colour* second, float position);

    // Parameter order: minAngleStart, minAngleArc, minRadiusInner, minRadiusOuter, maxAngleStart, maxAngleArc,
    // maxRadiusInner, maxRadiusOuter. Radii are fractions of the smaller rect side.
    float minAngleStart = -135.0f;
    float minAngleArc = 1.0f;
    float minRadiusInner = 0.4f;
    float minRadiusOuter = 0.4f;
    float maxAngleStart = -135.0f;
    float maxAngleArc = 270.0f;
    float maxRadiusInner = 0.45f;
    float maxRadiusOuter = 0.45f;

protected:
    void drawShape(AM_Context* context, const AM_Rect& rect, float value, AM_Colour* const* colours) override;
    void writeValues(std::string& text) override;
    bool setValue(const char* propertyName, int id, const char* valueText) override;
};

class AM_ShapeStar : public AM_Shape
{
public:
    AM_ShapeStar(AM_ViewMan* viewMan, int themeIndex);

    const char* getTypeName() const override { return "star shape"; }
    int getColourCount() const override { return 1; }
    int getParameterCount() override { return 5; }
    const char* getParameterName(int index) override;
    void changeParameter(int index, float delta) override;
    // The star's polygon when it has fewer points than maxPoints, else 0.
    int getOutline(float* points, const AM_Rect& rect, float value, int maxPoints) override;

    // The rotation minAngle + (maxAngle - minAngle) x value is taken in radians, and the star measures its
    // directions from +x, clockwise on screen: the point at angle a and distance r is (cx + r cos a, cy + r sin a).
    float minAngle = 0.0f;
    float maxAngle = 0.0f;
    float numEdges = 5.0f;
    float cornerRadius = 0.0f; // percent of the star radius
    float edgeBow = 0.0f;

protected:
    void drawShape(AM_Context* context, const AM_Rect& rect, float value, AM_Colour* const* colours) override;
    void writeValues(std::string& text) override;
    bool setValue(const char* propertyName, int id, const char* valueText) override;
};

class AM_RoundRect : public AM_Shape
{
public:
    AM_RoundRect(AM_ViewMan* viewMan, int themeIndex);

    const char* getTypeName() const override { return "rounded rect"; }
    int getColourCount() const override { return 2; } // fill, frame
    int getParameterCount() override { return 2; }
    const char* getParameterName(int index) override;
    void changeParameter(int index, float delta) override;

    float border = 0.1f; // x 25 pixels
    float radius = 0.1f; // x 100 pixels

protected:
    void drawShape(AM_Context* context, const AM_Rect& rect, float value, AM_Colour* const* colours) override;
    void writeValues(std::string& text) override;
    bool setValue(const char* propertyName, int id, const char* valueText) override;
};

class AM_LolliRect : public AM_Shape
{
public:
    AM_LolliRect(AM_ViewMan* viewMan, int themeIndex);

    const char* getTypeName() const override { return "lolli rect"; }
    int getColourCount() const override { return 4; } // body, frame, shadow, unused
    int getParameterCount() override { return 4; }
    const char* getParameterName(int index) override;
    void changeParameter(int index, float delta) override;

    float border = 0.1f;
    float radius = 0.1f;
    float shadowSize = 0.0f; // x 10 pixels
    float shadowAlpha = 1.0f;

protected:
    void drawShape(AM_Context* context, const AM_Rect& rect, float value, AM_Colour* const* colours) override;
    void writeValues(std::string& text) override;
    bool setValue(const char* propertyName, int id, const char* valueText) override;

    AM_Colour shadowColour; // paint of the shadow passes: slot 2's colour at the pass's alpha
};

class AM_CaptionRect : public AM_Shape
{
public:
    AM_CaptionRect(AM_ViewMan* viewMan, int themeIndex);

    const char* getTypeName() const override { return "captioned rect"; }
    int getColourCount() const override { return 4; } // body, caption, frame, second frame colour
    int getParameterCount() override { return 3; }
    const char* getParameterName(int index) override;
    void changeParameter(int index, float delta) override;

    float border = 0.1f;
    float radius = 0.1f;
    float caption = 12.0f; // caption band height, pixels

protected:
    void drawShape(AM_Context* context, const AM_Rect& rect, float value, AM_Colour* const* colours) override;
    void writeValues(std::string& text) override;
    bool setValue(const char* propertyName, int id, const char* valueText) override;
};
