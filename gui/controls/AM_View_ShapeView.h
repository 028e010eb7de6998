#pragma once
// AM_View_ShapeView: the designer's shape lab. It shows the selected vector shape three times (at value 0, at the
// preview value and at value 1), lists the shape's parameters in a strip along its bottom edge where an upward drag
// increases the parameter under the press, creates shapes of every kind, and keeps the colour editors named
// "*i*Col_Co1" .. "*i*Col_Co16" showing the shape's colour slots (they hand a chosen colour back with message 86).
//
// The selected shape is not owned (it belongs to the view manager's graphic list). UI thread only.

#include "gui/AM_ViewControl.h"

class AM_Shape;

class AM_View_ShapeView : public AM_ViewControl
{
public:
    static constexpr int kColourViews = 16;
    static constexpr float kStripHeight = 16.0f;

    enum Port
    {
        kPortValue = 0,
        kPortPreviewWidth = 1,
        kPortPreviewHeight = 2,
    };
    // Shape kinds of the "create new" commands.
    enum Kind
    {
        kCirc = 1,
        kRotateTri = 2,
        kRoundedRect = 3,
        kLolliRect = 4,
        kCaptionedRect = 5,
        kStarShape = 6,
        kTickRing = 7,
    };

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_ShapeView(AM_ViewMan* viewMan, const AM_Rect& bounds);

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    void setParameterValue(int port, const float* value) override;
    // A press in the strip starts a parameter drag (true); elsewhere the lab's menu opens: create a shape of any
    // kind, select one of the editor's shapes, assign colours to the selected shape's slots.
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    void draw(AM_Context* context) override;
    void boundsChanged() override;

    // Sends every colour editor "*i*Col_Co%d" the colour of its slot of the selected shape.
    virtual void updateColourViews();

    // A new shape of the kind (registered with the view manager, made editable) becomes the selected one; null for
    // an unknown kind.
    AM_Shape* createShape(int kind);
    // Selects a shape (null: none; the label then reads "shape lab").
    void selectShape(AM_Shape* shape);
    // Colour slot of the selected shape (slots beyond its colour count are left alone).
    void setShapeColour(int slot, AM_Colour* colour);

    AM_Shape* getShape() const { return shape; }
    int getDraggedParameter() const { return dragged; }
    const AM_Rect& getStrip() const { return strip; }
    const AM_Rect& getMiddle() const { return middle; }

private:
    // Builds the lab's own menu (id 0) at the point and shows it.
    bool openMenu(const AM_Point& point);
    // The middle square shrunk by the preview factors.
    AM_Rect previewRect() const;

    AM_Shape* shape = nullptr;
    int parameterCount = 0;
    float previewValue = 0.0f;
    float previewWidth = 0.0f;
    float previewHeight = 0.0f;
    int dragged = -1;
    AM_Point lastPoint;
    AM_Rect left;
    AM_Rect middle;
    AM_Rect right;
    AM_Rect strip;
};
