#pragma once
// AM_View_Hotspot: a marker a designer places over parts of an editor screen. A click writes an HTML page with an
// image map of every hotspot of the editor to the debug log: the container's background image, one placed link
// and one tooltip container per hotspot (for a web page that explains the editor; the plug-in's user never sees
// it). Names are HTML-escaped, so a script's name cannot break out of the page's markup. UI thread only.

#include "gui/AM_ViewControl.h"

class AM_View_Hotspot : public AM_ViewControl
{
public:
    // The broadcast that asks every hotspot for one part of the page (value 0 styles, 1 links, 2 tooltips).
    static constexpr int kMessageHotspotExport = 82;
    // Where the page's background image and the hotspot icon live.
    static constexpr const char* kImageFolderUrl = "images/";

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_Hotspot(AM_ViewMan* viewMan, const AM_Rect& bounds);

    // Only the export broadcast (and the object model's own messages) are handled.
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    // Writes the page; the press is tracked.
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void draw(AM_Context* context) override;

private:
    void writePart(int part);
};
