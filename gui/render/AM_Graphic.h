#pragma once
// Graphics: named drawables that controls use for their faces.
//   AM_Graphic            the base: name, size, scalable flag, image-path category, theme index, use count, script
//                         writing and reading (GRAPHIC and GR_PROPERTY records);
//   AM_PngGraphic         adds the file name of a bitmap (the pixels are loaded by the anti-aliased back end);
//   AM_MultiFrameGraphic  a strip of frame graphics (its children, sorted by name), drawn by value: rotary frames
//                         rotated and cross-faded, LED stages blended by the LED value.
//
// Ownership: the view manager owns the registered graphics (a sibling chain); a multi-frame graphic owns its
// frames (children). Threads: UI thread only. Failures are answers: a graphic that is not found is NULL, a value
// that does not read is ignored, a frame past the last is not drawn.

#include "gui/AM_GuiObject.h"
#include "gui/AM_Rect.h"

#include <cstdint>
#include <cstdio>

class AM_Context;
class AM_Colour;
struct AM_PropertyDesc;

enum AM_GraphicKind : int32_t
{
    AM_GraphicKind_Plain = 0,  // base, multi-frame, composite
    AM_GraphicKind_Bitmap = 1,
    AM_GraphicKind_Shape = 2,
};

class AM_Graphic : public AM_GuiObject
{
public:
    static constexpr float kDefaultSize = 256.0f;

    // Name "Shape %d" with the process-wide graphic counter (then counter + 1); 256 x 256, scalable, kind 0,
    // path index 0, use count 0, graphic bit set.
    AM_Graphic(AM_ViewMan* viewMan, int themeIndex);

    // Message 25 (data = the open script FILE*) writes the records when mutable; then AM_GuiObject's handling.
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;

    virtual bool hasAlpha() const { return alpha; }
    // Use count + 1; the first acquisition acquires every child in order. Returns the last child's result (true
    // when no child was acquired). The bitmap back end loads its pixels here.
    virtual bool acquire();
    virtual void setPathIndex(int index) { pathIndex = index; }
    virtual int getPathIndex() const { return pathIndex; }
    // This graphic when the name (over at most 32 characters) and theme match; else the subtree; else the
    // following siblings (with their subtrees). NULL when none matches.
    virtual AM_Graphic* findGraphic(const char* graphicName, int theme);
    virtual const char* getTypeName() const { return "no type"; }
    virtual AM_GraphicKind getKind() const { return kind; }
    virtual float getWidth() const { return width; }
    virtual float getHeight() const { return height; }
    virtual void setWidth(float newWidth) { width = newWidth; }
    virtual void setHeight(float newHeight) { height = newHeight; }
    virtual bool isScalable() const { return scalable; }
    virtual void setScalable(bool newScalable) { scalable = newScalable; }
    // Passes the call to the subtree and the following siblings; each graphic reached gets onRelay (nothing in
    // the base). The arguments mean what the sender and the receiving subclasses agree on.
    virtual void relayToTree(int message, int value, void* data);
    // Hands the LED value (0..1) to this graphic and every following sibling (onLedValue).
    virtual void setLedValue(float ledValue);
    // Draws into the context within rect. value 0..1 picks the face, angle rotates (degrees), alpha fades;
    // colour0 and colour1, when not NULL, override the graphic's colour slots 0 and 1.
    virtual void draw(AM_Context* context, const AM_Rect& rect, float value, float angle, float alpha,
                      AM_Colour* colour0, AM_Colour* colour1) = 0;
    // draw(context, rect, value, 0, 1, NULL, NULL).
    virtual void drawPlain(AM_Context* context, const AM_Rect& rect, float value);
    // The GRAPHIC record and its GR_PROPERTY lines; nothing without a file.
    virtual void writeScript(FILE* file);
    // Reads one GR_PROPERTY: "width", "height" (only positive numbers), "scalable" ("yes"), then the entry of
    // that name in describeProperties. Unknown names change nothing.
    virtual void setProperty(const char* propertyName, int id, const char* valueText);
    // Fills up to AM_PropertyDesc::kMaxProperties entries and returns their count. Base: 0.
    virtual int describeProperties(AM_PropertyDesc* entries);

    int getThemeIndex() const { return themeIndex; }
    int getUseCount() const { return useCount; }
    void setHasAlpha(bool value) { alpha = value; }

    // The process-wide graphic counter (tests read it).
    static int getNameCounter();

protected:
    // Per-graphic parts of the chain walks above.
    virtual void onRelay(int message, int value, void* data);
    virtual void onLedValue(float ledValue);
    // Number for the next default name: returns the counter and increments it.
    static int takeNameNumber();

    bool alpha = false;
    int32_t pathIndex = 0;
    AM_GraphicKind kind = AM_GraphicKind_Plain;
    float height = kDefaultSize;
    float width = kDefaultSize;
    bool scalable = true;
    int32_t themeIndex = 0;
    int32_t useCount = 0;
};

class AM_PngGraphic : public AM_Graphic
{
public:
    static constexpr int kFileNameCapacity = 64; // 63 characters and the terminator

    // File names shorter than 31 characters name the graphic (without the last 4 characters when longer than 8);
    // longer ones give "png %d" with the graphic counter. Kind 1, one frame. The stored file name is cut to 63.
    AM_PngGraphic(AM_ViewMan* viewMan, const char* fileName, int themeIndex);

    // Message 25 is dropped while no control has acquired the graphic.
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    const char* getTypeName() const override { return "png"; }
    // The base's lines, then the file name line when there is a file name.
    void writeScript(FILE* file) override;

    virtual int getFrameCount() const { return frameCount; }
    virtual const char* getFileName() const { return fileName; }
    // This graphic when the file names are equal, else the following PNG graphics' (children are not searched).
    virtual AM_PngGraphic* findByFileName(const char* name);

protected:
    int32_t frameCount = 1;
    float frameScale = 1.0f;
    char fileName[kFileNameCapacity] = {};
};

class AM_MultiFrameGraphic : public AM_Graphic
{
public:
    // No frames, rotation 0, LED value 0, not an LED strip.
    AM_MultiFrameGraphic(AM_ViewMan* viewMan, int themeIndex);

    // Message 25 is dropped while no control has acquired the graphic.
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    // Stores the name; "_rot<n>" in it (n not 0) sets the rotation, "_LED" makes it an LED strip.
    void setName(const char* text) override;
    // As the base, then takes the width and height of the first frame.
    bool acquire() override;
    // LED strip: the two frames around the stored LED value, cross-faded, value = overall opacity. Rotary strip:
    // the two frames around value, each rotated toward the exact position and cross-faded. Otherwise the
    // nearest frame with drawPlain.
    void draw(AM_Context* context, const AM_Rect& rect, float value, float angle, float alpha, AM_Colour* colour0,
              AM_Colour* colour1) override;

    // Inserts a frame among the later frames by name (see addFrame).
    virtual void insertFrameSorted(AM_Graphic* frame);
    // The first frame becomes the first child; later ones are inserted sorted by name. Frame count + 1.
    virtual void addFrame(AM_Graphic* frame);

    int getNumFrames() const { return frameCount; }
    float getRotation() const { return rotation; }
    float getLedValue() const { return ledValue; }
    bool isLedStrip() const { return led; }
    // Frame k counted from 0, or NULL.
    AM_Graphic* getFrame(int index) const;

protected:
    // LED strips announce the change to the view controls (message 40, mask 0x800), then store the value.
    void onLedValue(float value) override;

    int32_t frameCount = 0;
    float rotation = 0.0f;
    float ledValue = 0.0f;
    bool led = false;
};
