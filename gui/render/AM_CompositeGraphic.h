#pragma once
// AM_CompositeGraphic: the graphic of type "comp" that shows the picture of a composite view to other controls.
// It draws its source view's offscreen picture into the target at the graphic's rectangle; without a source view
// (or while the view keeps no picture) it draws nothing.
//
// Ownership: the view manager owns the graphic once registered; the source view is not owned. Whichever of the two
// goes first tells the other (setSourceView(nullptr) from the view). Threads: UI thread only.

#include "gui/render/AM_Graphic.h"

class AM_ViewControl;

class AM_CompositeGraphic : public AM_Graphic
{
public:
    // Called when the graphic goes, so that its source view forgets it.
    using ForgetFunction = void (*)(AM_ViewControl* view);

    AM_CompositeGraphic(AM_ViewMan* viewMan, int themeIndex);
    ~AM_CompositeGraphic() override;

    const char* getTypeName() const override { return "comp"; }
    void draw(AM_Context* context, const AM_Rect& rect, float value, float angle, float alpha, AM_Colour* colour0,
              AM_Colour* colour1) override;

    void setSourceView(AM_ViewControl* view, ForgetFunction forget = nullptr)
    {
        sourceView = view;
        forgetSource = view ? forget : nullptr;
    }
    AM_ViewControl* getSourceView() const { return sourceView; }

private:
    AM_ViewControl* sourceView = nullptr;
    ForgetFunction forgetSource = nullptr;
};
