#pragma once
// AM_Colour: a named colour of the GUI (built-in table, COLOUR records of a GUI script, colour slots, the drawing
// context's own colours). A colour with child colours is a gradient: element 0 is the colour itself, element i the
// i-th child; each element is a stop at its location 0..1. Converts between float RGBA (not premultiplied), packed
// 0xRRGGBBAA and HSV, interpolates gradients, tints, and writes its script records.
//
// Ownership: stops are children, owned and deleted with their gradient (AM_Tree). Threads: UI thread only (the
// default-constructed scratch colours have no view manager and may be used anywhere single-threaded).

#include "gui/AM_GuiObject.h"

#include <cstdint>
#include <cstdio>

class AM_Colour : public AM_GuiObject
{
public:
    // Scratch colour: no view manager, no name, not counted, opaque black, location 0, no colour bit.
    AM_Colour();
    // Colour object of the view manager with the colour bit. Name: the text; "Gradient %d" (the name counter)
    // when the text is exactly "GRADIENT"; "Colour %d" when NULL or empty. Opaque black. Increments the counter.
    AM_Colour(AM_ViewMan* viewMan, const char* colourName);
    // The same with r, g, b, a from 0xRRGGBBAA and without the "GRADIENT" rule.
    AM_Colour(AM_ViewMan* viewMan, const char* colourName, uint32_t rgba);

    // Message 25 (data = the open script FILE*): writes the records when mutable; then AM_GuiObject's handling.
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;

    virtual bool isGradient() const;
    // Children + 1.
    virtual int getElementCount() const;
    // 0: this colour; i: the i-th child; NULL below 0 or past the last child.
    virtual AM_Colour* getElement(int index);
    // Copies r, g, b, a (not the HSV cache, the location or the name).
    virtual void copyColour(const AM_Colour& source);
    // This colour's r, g, b, a = the source gradient's colour at the position (extrapolates outside 0..1).
    virtual AM_Colour* setFromGradient(const AM_Colour& source, float position);
    virtual void setLocation(float newLocation) { location = newLocation; }
    virtual float getLocation() const { return location; }
    // The colour of this gradient at the position as premultiplied bytes {r x A, g x A, b x A, A}, A = a x 255,
    // each truncated and kept within 0..255. Returns out.
    virtual uint8_t* getRGBA8At(uint8_t out[4], float position) const;
    // HSV cache <-> r, g, b.
    virtual void toHsv();
    virtual void fromHsv();
    // Changes the HSV cache: hue shifted (wrapped once), saturation and value scaled and clamped to 0..1.
    virtual void adjustHsv(float hueShift, float saturationFactor, float valueFactor);
    // Pulls r, g, b toward the tint in proportion to its alpha, keeping this colour's brightness (vector length).
    virtual void tintTowards(const AM_Colour& tint);
    // Low 8 bits of each / 255.
    virtual void setRGBA8(int r8, int g8, int b8, int a8);
    // 0xRRGGBBAA.
    virtual void setPacked(uint32_t rgba);
    // r, g, b divided by a; alpha 0 leaves the colour unchanged.
    virtual void unpremultiply();
    // The colour's script record (COLOUR or COL_ELEMENT); nothing without a file.
    virtual void writeScript(FILE* file);
    virtual float getRed() const { return r; }
    virtual float getGreen() const { return g; }
    virtual float getBlue() const { return b; }
    virtual float getAlpha() const { return a; }

    // Non-virtual helpers.
    void setFloats(float red, float green, float blue, float alpha);
    // 0xRRGGBBAA, each float x 255 truncated (clamped to 0..255 first).
    uint32_t getPacked() const;
    float getHue() const { return hue; }
    float getSaturation() const { return saturation; }
    float getValue() const { return value; }
    void setHsv(float newHue, float newSaturation, float newValue);
    bool isElement() const { return element; }
    void setElement(bool isElementOfGradient) { element = isElementOfGradient; }
    // Appends a stop: sets its is-element flag and makes it the last child.
    void addElement(AM_Colour* stop, float stopLocation);

    // The process-wide name counter (tests read it).
    static int getNameCounter();

    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;
    float hue = 0.0f;
    float saturation = 0.0f;
    float value = 0.0f;
    float location = 0.0f;
    bool element = false;
};
