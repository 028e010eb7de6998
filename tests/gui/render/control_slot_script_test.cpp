// Controls with real colour and graphic objects in their slots: the names written into the script and the
// graphics' use counts.
#include "gui/control_test_rig.h"

#include "gui/render/AM_Colour.h"
#include "gui/render/AM_Graphic.h"

#include <gtest/gtest.h>

namespace
{
// A view manager that acquires graphics the way the real one does.
struct AcquiringHost : rig::FakeHost
{
    void acquireGraphic(AM_Graphic* graphic) override
    {
        graphic->acquire();
        FakeHost::acquireGraphic(graphic);
    }
};

struct PlainGraphic : AM_Graphic
{
    PlainGraphic()
        : AM_Graphic(nullptr, 0)
    {
    }
    void draw(AM_Context*, const AM_Rect&, float, float, float, AM_Colour*, AM_Colour*) override {}
};
} // namespace

TEST(ControlSlotScript, SlotRecordsNameTheColoursAndGraphicsInTheirSlots)
{
    rig::FakeHost::install();
    AcquiringHost host;
    AM_Colour background(nullptr, "defaultBackground", 0x102030ffu);
    PlainGraphic face;
    face.setName("KnobFace");
    host.colourTable["defaultBackground"] = &background;
    host.graphicTable["defaultFace"] = &face;
    {
        rig::TestControl control(host.asViewMan(), AM_Rect{0, 0, 20, 20});
        control.setName("K");
        EXPECT_EQ(face.getUseCount(), 1);
        control.setProperty("graphics", 0, "defaultFace");
        EXPECT_EQ(face.getUseCount(), 2);

        rig::ScriptCapture script;
        control.writeControl(script.get());
        const std::string text = script.text();
        EXPECT_NE(text.find("\nPROPERTY control='K' name='colours' id='0' value='defaultBackground'"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("\nPROPERTY control='K' name='colours' id='1' value='none'"), std::string::npos);
        EXPECT_NE(text.find("\nPROPERTY control='K' name='graphics' id='0' value='KnobFace'"), std::string::npos);
    }
    rig::FakeHost::uninstall();
}
