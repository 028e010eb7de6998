/*
 * Gives a pane's compositing marker its buffer, its background drawing and its design properties.
 * The buffer is made on request by addOffScreenContext, with the size and position of the parent's
 * bounds, and boundsChanged keeps it in step after that. Both take their area from the parent, not
 * from the surface's own rectangle, and draw fills the same area through getEffectBounds.
 */
#include "gui/controls/AM_View_Surface.h"

#include "gui/controls/AM_View_Pane.h"
#include "gui/render/AM_Context.h"
#include "gui/render/AM_Graphic.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

namespace
{
const AM_ViewControl::SlotName kGraphicSlots[] = {"SurfaceBackground"};
const char kCompositingNames[][AM_PropertyDesc::kKeywordSize] = {"switch blendmode", "offscreen buffer",
                                                                  "live drawing", ""};
} // namespace

AM_ControlTypeRecord AM_View_Surface::typeRecord = {"Surface", 32.0f, 32.0f, 0, AM_View_Surface::create, nullptr, 0};

AM_ViewControl* AM_View_Surface::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_Surface(viewMan, bounds);
}

AM_View_Surface::AM_View_Surface(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    setFactory(create);
    char text[48];
    AM_STD::sprintv(text, sizeof text, "Surface %d", static_cast<int>(getObjectId()));
    setName(text);
    setup(AM_ObjectFlag_DesignFrameKind, 0, nullptr, 0, nullptr, 0, nullptr, 1, kGraphicSlots, false);
}

AM_View_Surface::~AM_View_Surface() = default;

AM_Rect AM_View_Surface::getEffectBounds() const
{
    if (const AM_ViewControl* parentControl = getParentControl())
        return parentControl->getBounds();
    return bounds;
}

void AM_View_Surface::draw(AM_Context* context)
{
    if (!context)
        return;
    if (AM_Graphic* g = getGraphic(0))
        g->drawPlain(context, getEffectBounds(), 1.0f);
}

void AM_View_Surface::addOffScreenContext()
{
    AM_ViewControl* parentControl = getParentControl();
    if (!parentControl)
    {
        AM_STD::debugPrint("AM_View_Surface::addOffScreenContext() with parent NULL");
        return;
    }
    const AM_Rect& area = parentControl->getBounds();
    offscreen.reset(services()->createOffscreenContext(area));
    // The shift by the parent's corner lets children draw in their usual coordinates: with the
    // parent at 100, 40 the origin is -100, -40, and a point at 110, 50 lands on 10, 10 in the
    // buffer.
    if (offscreen)
        offscreen->setOrigin(-area.x, -area.y);
}

void AM_View_Surface::boundsChanged()
{
    AM_ViewControl* parentControl = getParentControl();
    if (!offscreen || !parentControl)
        return;
    const AM_Rect& area = parentControl->getBounds();
    const int w = AM_pixelsOf(area.width);
    const int h = AM_pixelsOf(area.height);
    // Compared in whole pixels, so a parent that only moved keeps its buffer and just gets the new
    // origin.
    if (offscreen->getWidth() != w || offscreen->getHeight() != h)
        offscreen->setSize(w, h);
    offscreen->setOrigin(-area.x, -area.y);
}

// Writes three entries from the front of e and returns that number; the caller provides the room.
// The entries point at the members themselves, so they are valid only while this surface lives.
int AM_View_Surface::describeProperties(AM_PropertyDesc* e)
{
    int n = 0;
    e[n++] = {AM_PropertyKind_Integer, "BlendMode", AM_View_Pane::blendModeNames(), &blendMode, 0.0f, 10.0f, 0.0f,
              1.0f};
    e[n++] = {AM_PropertyKind_Integer, "compositing", kCompositingNames, &compositing, 0.0f, 2.0f, 0.0f, 1.0f};
    e[n++] = {AM_PropertyKind_Bool, "keepOffscreenCached", nullptr, &keepOffscreenCached, 0.0f, 1.0f, 1.0f, 1.0f};
    return n;
}
