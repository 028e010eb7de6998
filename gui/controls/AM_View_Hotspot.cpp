/*
 * A press on one hotspot prints an HTML page to the debug log in pieces, with the hotspots reached
 * through the parent supplying the parts. mouseDown writes the page frame itself and sends the
 * export message to the parent three times, with part numbers 0, 1 and 2. receiveMessage turns
 * each into a writePart call, which prints that hotspot's share. The sends follow the page's
 * structure, so styles, links and tooltip blocks land in the right elements. No state is kept
 * between the passes.
 */
#include "gui/controls/AM_View_Hotspot.h"

#include "gui/controls/AM_ValueControlKit.h"
#include "gui/render/AM_Graphic.h"

#include "foundation/AM_Debug.h"
#include "foundation/AM_STD_Format.h"

#include <string>

namespace
{
const AM_ViewControl::SlotName kGraphicSlots[] = {"HotSpotBackground"};

// The text with the characters that mean something in HTML (and end a quoted attribute) as entities.
std::string escaped(const char* text)
{
    std::string out;
    // Null is read as empty text. Output goes to a separate string, so the ampersand of an entity
    // just added is not escaped a second time.
    for (const char* p = text ? text : ""; *p; ++p)
    {
        switch (*p)
        {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += *p; break;
        }
    }
    return out;
}

using AM_ValueControlKit::truncated;
} // namespace

AM_ControlTypeRecord AM_View_Hotspot::typeRecord = {"Hotspot", 24.0f, 24.0f, 0x1700, AM_View_Hotspot::create,
                                                    nullptr, 0};

AM_ViewControl* AM_View_Hotspot::create(AM_ViewMan* viewMan, const AM_Rect& bounds)
{
    return new AM_View_Hotspot(viewMan, bounds);
}

AM_View_Hotspot::AM_View_Hotspot(AM_ViewMan* viewMan, const AM_Rect& b)
    : AM_ViewControl(viewMan, b)
{
    char text[64];
    AM_STD::sprintv(text, sizeof text, "Hotspot %d", static_cast<int>(getObjectId()));
    setName(text);
    setFactory(create);
    // No flags, ports or colours, just the one graphic slot that draw reads as slot 0.
    setup(0, 0, nullptr, 0, nullptr, 0, nullptr, 1, kGraphicSlots, false);
}

void AM_View_Hotspot::receiveMessage(AM_Object* sender, int message, int value, void* data)
{
    if (message == kMessageHotspotExport)
        writePart(value);
    else
        AM_Object::receiveMessage(sender, message, value, data);
}

void AM_View_Hotspot::draw(AM_Context* context)
{
    if (AM_Graphic* graphic = getGraphic(0))
        graphic->drawPlain(context, bounds, 1.0f);
}

void AM_View_Hotspot::writePart(int part)
{
    // The same escaped name forms the ids in all three parts. The style rule, the link and the
    // tooltip container find each other through it, so the prefixes must stay in step.
    const std::string n = escaped(name);
    float x = bounds.x;
    float y = bounds.y;
    // The page places links relative to the image, which stands for the parent's area. A hotspot
    // at x 130 in a parent at x 100 gets left: 30px. Without a parent the position stays as it is.
    if (const AM_ViewControl* parent = getParentControl())
    {
        x -= parent->getBounds().x;
        y -= parent->getBounds().y;
    }
    switch (part)
    {
    case 0:
        AM_STD::debugPrint("#hotspot_%s { display:block; left: %dpx; top: %dpx; width: %dpx; height: %dpx; "
                           "padding-top:2px; overflow:hidden; position:absolute;}",
                           n.c_str(), truncated(x), truncated(y), truncated(bounds.width), truncated(bounds.height));
        break;
    case 1:
        AM_STD::debugPrint("\t<DIV id=\"hotspot_%s\"><a class=\"HotSpot\" rel=\"{content:'tipContainer_%s',position:-1}\">"
                           "</a></DIV>",
                           n.c_str(), n.c_str());
        break;
    case 2:
        AM_STD::debugPrint("\t<DIV id=\"tipContainer_%s\" class=\"tipContainer\">", n.c_str());
        AM_STD::debugPrint("\t\t<H3>%s</H3>", n.c_str());
        AM_STD::debugPrint("\t\tsome text about %s", n.c_str());
        AM_STD::debugPrint("\t</DIV>");
        break;
    default:
        break;
    }
}

bool AM_View_Hotspot::mouseDown(const AM_Point&, uint32_t)
{
    AM_ViewControl* parent = getParentControl();
    // The image takes the parent's size, or this control's own size when there is no parent.
    const AM_Rect& area = parent ? parent->getBounds() : bounds;
    std::string image = escaped(name);
    if (parent)
        if (const AM_Graphic* background = parent->getGraphic(0))
            image = escaped(background->getName());
    // Reached when the chosen name is empty; the placeholder keeps the image URL complete.
    if (image.empty())
        image = "bg_graphicname";
    AM_STD::debugPrint("<HTML><HEAD></HEAD><BODY>");
    AM_STD::debugPrint("<style type=\"text/css\">");
    AM_STD::debugPrint("DIV.image_map {display:block; width:%dpx; height:%dpx; background:url(%s%s.jpg); "
                       "position:relative; margin:2px auto 2px auto;}",
                       truncated(area.width), truncated(area.height), kImageFolderUrl, image.c_str());
    AM_STD::debugPrint("a.HotSpot { display:block;width: 24px; height: 24px; background:url(%sHotSpot.png); "
                       "padding-top:2px; overflow:visible; }",
                       kImageFolderUrl);
    // Part 0 must go out before the style element is closed below. The later sends depend on their
    // place too: links inside the image_map DIV, tooltip containers after it.
    if (parent)
        parent->sendMessage(0, kMessageHotspotExport, 0, nullptr);
    AM_STD::debugPrint("</style>");
    AM_STD::debugPrint("<DIV class=\"image_map\">");
    if (parent)
        parent->sendMessage(0, kMessageHotspotExport, 1, nullptr);
    AM_STD::debugPrint("</DIV>");
    if (parent)
        parent->sendMessage(0, kMessageHotspotExport, 2, nullptr);
    return true;
}
