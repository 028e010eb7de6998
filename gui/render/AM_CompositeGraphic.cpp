/*
 * Draws the source view's offscreen picture into the target rectangle, fetching it again at each
 * draw; value, angle, alpha and the colours have no effect.
 */
#include "gui/render/AM_CompositeGraphic.h"

#include "gui/AM_ViewControl.h"
#include "gui/render/AM_Context.h"

AM_CompositeGraphic::AM_CompositeGraphic(AM_ViewMan* viewMan, int themeIndex) : AM_Graphic(viewMan, themeIndex)
{
}

AM_CompositeGraphic::~AM_CompositeGraphic()
{
    if (sourceView && forgetSource)
        forgetSource(sourceView);
}

void AM_CompositeGraphic::draw(AM_Context* context, const AM_Rect& rect, float, float, float, AM_Colour*, AM_Colour*)
{
    if (!context || !sourceView)
        return;
    // The 0 selects the target's own blend mode.
    if (AM_Context* picture = sourceView->getOffScreenContext())
        picture->drawInto(context, rect, 0);
}
