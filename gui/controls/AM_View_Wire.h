#pragma once
// The modulation patch bay: a source socket (AM_View_WireOut, "Wire Out") per modulation source and a target
// socket (AM_View_WireIn, "Wire In") per modulation target. A target socket's "Wire Param" port is bound to an
// integer source selector of the engine (0 = unconnected); its source socket is the control named "Wire@" and the
// name of the selector's value. Connecting sets the selector through the view interface; the engine's value
// comes back through the port and redraws the cable. A target can take its cable from another target fed by the
// same source (a chain); the chains are GUI state kept in a text parameter bound to one target's "WireSeqText"
// port (the registry), as "id>id:" pairs of 3-character ids.
//
// State shared by all wire controls of the process (colour counter, default style, drag flags, the socket whose
// source menu was built last) lives on the UI thread without locks. Cables are drawn in the overlay pass.

#include "gui/AM_ViewControl.h"
#include "gui/controls/AM_WireCable.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class AM_View_WireIn;

namespace AM_Wires
{
inline constexpr int kMessageCountWires = 71;
inline constexpr int kMessageAssignWireIds = 72;
inline constexpr int kMessageMoveWires = 73;
inline constexpr int kMessageWireUnplugged = 74;
inline constexpr int kMessageWireStyle = 79;

// The style new wires take (3 at load).
int defaultStyle();
void setDefaultStyle(int style);
} // namespace AM_Wires

class AM_View_WireOut : public AM_ViewControl
{
public:
    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_WireOut(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_WireOut() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void drawOverlay(AM_Context* context) override;

    virtual void setWireColour(AM_Colour* colour);
    virtual AM_Colour* getWireColour() const;
    virtual void updateRubberBand(bool recompute);

    int getStyle() const { return style; }
    int getPointCount() const { return pointCount; }
    const AM_Point* getPoints() const { return points; }
    AM_Point centre() const;

private:
    bool probe = false;
    AM_Point cableStart{}, cableEnd{};
    int pointCount = 0;
    AM_Point points[AM_WireCable::kPointRoom] = {};
    int style = 0;
    std::vector<std::string> menuNames; // names offered by the design menu, by item
};

class AM_View_WireIn : public AM_ViewControl
{
public:
    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);
    static constexpr int kPortWireParam = 0;
    static constexpr int kPortWireSeqText = 1;
    static constexpr int kIdSize = 8;

    AM_View_WireIn(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_WireIn() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void setParameterValue(int inNumPort, const float* inValue) override;
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    void timerTick() override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void drawOverlay(AM_Context* context) override;
    void boundsChanged() override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;

    virtual int buildSourceMenu();
    virtual void writeConnections(AM_View_WireIn* changed);
    virtual AM_View_WireIn* findWireById(const char* id);
    virtual void applyConnections();
    virtual void setWireColour(AM_Colour* colour);
    virtual void nextWireColour();
    virtual void updateCable(bool recompute);
    virtual void invalidateCable();

    // Read access for the patch bay's users and tests.
    AM_ViewControl* getSource() const { return source; }
    AM_View_WireIn* getProxy() const { return proxy; }
    int getSourceIndex() const { return sourceIndex; }
    int getStyle() const { return style; }
    const char* getWireId() const { return wireId; }
    bool isSourceMissing() const { return sourceMissing; }
    int getPointCount() const { return pointCount; }
    const AM_Point* getPoints() const { return points; }
    const char* getConnectionText() const { return connectionText.empty() ? "" : connectionText.data(); }
    int getMinimum() const { return minimum; }
    int getMaximum() const { return maximum; }
    // The source socket is going away: forget it without touching the engine (the cable waits for it again).
    void forgetSource();
    // The value name of a selector value, or null outside the range.
    const char* valueName(int value) const;
    AM_Point centre() const;

private:
    struct IdRecord
    {
        char id[kIdSize];
        AM_View_WireIn* socket;
    };

    bool hasBoundParameter();
    AM_ViewControl* findSource(int value);
    void setSelector(float value);
    void enterOverlay(bool on);
    void invalidateArea(const AM_Point* pts, int count);
    void takeId(AM_View_WireIn* sender, IdRecord* table, int count);
    void connectTo(const char* sourceName);

    std::vector<std::array<char, 32>> valueNames;
    int minimum = 0, maximum = -1, defaultValue = 0;
    int sourceIndex = 0;
    int style = 0;
    AM_ViewControl* source = nullptr;
    AM_View_WireIn* proxy = nullptr;
    AM_View_WireIn* registry = nullptr;
    AM_Point cableStart{}, cableEnd{};
    int pointCount = 0;
    AM_Point points[AM_WireCable::kPointRoom] = {};
    char wireId[4] = {};
    bool sourceMissing = false;
    bool looseEnd = false;
    std::vector<IdRecord> idTable;        // registry only
    std::vector<char> connectionText;     // registry only
    bool reparsePending = false;
};
