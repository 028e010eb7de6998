// The hotspot export: the page written to the debug log for hotspots in a pane with a background graphic, a pane
// without one, a hotspot on its own, and names that would break the page's markup.

#include "gui/controls/AM_View_Hotspot.h"
#include "gui/render/AM_CompositeGraphic.h"

#include "container_test_kit.h"
#include "support/log_capture.h"

#include <gtest/gtest.h>

namespace
{

class HotspotTest : public ::testing::Test
{
protected:
    LogCapture log;
    kit::ContainerViewMan viewMan;
    AM_View_Pane* root = viewMan.makeRoot(400, 300);
    AM_View_Pane* pane = viewMan.add<AM_View_Pane>("Pane", root, {100, 100, 200, 150});

    AM_View_Hotspot* hotspot(const char* name, const AM_Rect& b, AM_ViewControl* parent)
    {
        auto* h = viewMan.add<AM_View_Hotspot>("Hotspot", parent, b);
        h->setName(name);
        return h;
    }
    bool inOrder(const std::vector<std::string>& parts) const
    {
        const std::string text = log.collected();
        size_t at = 0;
        for (const std::string& p : parts)
        {
            at = text.find(p, at);
            if (at == std::string::npos)
                return false;
            at += p.size();
        }
        return true;
    }
};

TEST_F(HotspotTest, PageOfEveryHotspotInThePane)
{
    auto* front = new AM_CompositeGraphic(&viewMan, 0); // any graphic with a name
    front->setName("front");
    viewMan.registerGraphic(front);
    pane->setGraphic(front, 0);
    auto* a = hotspot("A", {110, 120, 24, 24}, pane);
    hotspot("B", {150, 130, 24, 24}, pane);
    EXPECT_TRUE(a->mouseDown({115, 125}, 0));
    EXPECT_TRUE(inOrder({"<HTML><HEAD></HEAD><BODY>", "<style type=\"text/css\">",
                         "DIV.image_map {display:block; width:200px; height:150px; background:url(images/front.jpg)",
                         "a.HotSpot { display:block;width: 24px; height: 24px; background:url(images/HotSpot.png)",
                         "</style>", "<DIV class=\"image_map\">", "</DIV>"}))
        << log.collected();
    for (const char* line :
         {"#hotspot_A { display:block; left: 10px; top: 20px; width: 24px; height: 24px;",
          "#hotspot_B { display:block; left: 50px; top: 30px;",
          "\t<DIV id=\"hotspot_A\"><a class=\"HotSpot\" rel=\"{content:'tipContainer_A',position:-1}\"></a></DIV>",
          "\t<DIV id=\"hotspot_B\">", "\t<DIV id=\"tipContainer_A\" class=\"tipContainer\">", "\t\t<H3>B</H3>",
          "\t\tsome text about A"})
        EXPECT_TRUE(log.contains(line)) << line;
    // The styles come inside the style block, the links inside the image block, the tooltips after it.
    EXPECT_TRUE(inOrder({"<style", "#hotspot_B", "</style>", "<DIV class=\"image_map\">", "hotspot_A\"><a",
                         "</DIV>", "tipContainer_B"}));
}

TEST_F(HotspotTest, WithoutBackgroundOrParent)
{
    auto* a = hotspot("Knobs", {110, 120, 24, 24}, pane);
    a->mouseDown({115, 125}, 0);
    EXPECT_TRUE(log.contains("width:200px; height:150px; background:url(images/Knobs.jpg)"));

    // On its own: its own size and name, and no broadcasts.
    LogCapture alone;
    AM_View_Hotspot loose(&viewMan, {5, 5, 30, 20});
    loose.setName("Solo");
    loose.mouseDown({6, 6}, 0);
    EXPECT_TRUE(alone.contains("width:30px; height:20px; background:url(images/Solo.jpg)"));
    EXPECT_FALSE(alone.contains("#hotspot_"));
    EXPECT_FALSE(alone.contains("tipContainer_"));
}

TEST_F(HotspotTest, NamesCannotBreakTheMarkup)
{
    auto* a = hotspot("<b>\"x\"&'y'", {110, 120, 24, 24}, pane);
    a->mouseDown({115, 125}, 0);
    EXPECT_TRUE(log.contains("<H3>&lt;b&gt;&quot;x&quot;&amp;&#39;y&#39;</H3>")) << log.collected();
    EXPECT_FALSE(log.contains("<b>"));
}

} // namespace
