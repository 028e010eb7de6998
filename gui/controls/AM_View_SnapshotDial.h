#pragma once
// AM_View_SnapshotDial: an endless dial with snapshot positions around its rim (script type "SnapshotDial").
// Port 0 "SnapshotDial Value" carries the dial position 0..N (its maximum sets the snapshot count N); port 1
// "Snapshot Meter" is polled. Choosing a snapshot (a press on the rim, or dragging with auto select) re-binds
// every control bound to one of the listed snapshot parameters to that snapshot's copy of it: snapshot k of
// parameter p is p + (alias - p) x k, the alias being the same parameter in the second snapshot.
//
// Threads: UI thread only. A list entry names parameters the engine's table holds; a re-binding offset that
// would leave the table is not announced.

#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <vector>

struct AM_ValueMenuItem;

class AM_View_SnapshotDial : public AM_ViewControl
{
public:
    static constexpr int kMaxParameters = 64;
    static constexpr float kTurnPixels = 336.0f; // vertical drag of one full turn
    enum Port
    {
        kPortValue = 0,
        kPortMeter = 1,
    };
    enum ColourSlot
    {
        kColourBackground = 0,
        kColourBorder = 1,
        kColourValue = 2,
    };
    enum GraphicSlot
    {
        kGraphicBackground = 0,
        kGraphicValue = 1,
        kGraphicSelectCirc = 2,
        kGraphicDialCirc = 3,
        kGraphicHighlite = 4,
        kGraphicDownlite = 5,
        kGraphicMeter = 6,
    };
    static constexpr uint32_t kAutoSelect = 1;
    // Own commands of the design menu: add the item's parameter, remove entry (the item's value), and from
    // kFirstAlias + i set entry i's alias to the item's parameter.
    static constexpr uint32_t kAddParameter = 1;
    static constexpr uint32_t kRemoveParameter = 2;
    static constexpr uint32_t kFirstAlias = 3;

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_SnapshotDial(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_SnapshotDial() override;

    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    const float* getPortValue(int port, AM_ViewControl* caller = nullptr) override;
    void setParameterValue(int port, const float* value) override;
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override;
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    void mouseDrag(const AM_Point& point, uint32_t buttons) override;
    void mouseUp(const AM_Point& point, uint32_t buttons) override;
    bool mouseWheel(const AM_Point& point, float delta, uint32_t buttons) override;
    void timerTick() override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    // The base design items, then "add SnapShotParam" (per module, its parameters), and with a list
    // "remove SnapShotParam" and "set AliasParam".
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void writeControl(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;

    // The rim position under the point, or -1 inside the rim (or without positions).
    int positionAt(const AM_Point& point) const;
    // Makes snapshot k the selected one and re-binds the listed parameters' controls to it.
    void chooseSnapshot(int k);
    // Appends a list entry (alias none); false when the list is full.
    bool addSnapshotParameter(int parameterIndex);

    int getSelected() const { return selected; }
    float getPosition() const { return position; }
    float getSnapshotCount() const { return snapshotCount; }
    int getParameterCount() const { return parameterCount; }
    int getSnapshotParameter(int i) const { return i >= 0 && i < kMaxParameters ? parameters[i] : -1; }
    int getAliasParameter(int i) const { return i >= 0 && i < kMaxParameters ? aliases[i] : -1; }

    bool autoSelect = true;

private:
    std::vector<AM_ValueMenuItem> buildDesignItems();
    void setEntry(int32_t* list, int id, const char* valueText);

    int32_t selected = 0;
    float snapshotCount = 8.0f;
    float position = 0.0f;
    float meter = 0.0f;
    int32_t parameterCount = 0;
    int32_t parameters[kMaxParameters];
    int32_t aliases[kMaxParameters];
    float lastY = 0.0f;
};
