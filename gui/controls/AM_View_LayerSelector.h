#pragma once
// AM_View_LayerSelector: a tab strip ("LayerSelector"). Attached to a client (a pane or any control with layers)
// it draws one tab per layer with the layer's name and switches the client's layer on a press; connected to an
// integer parameter it shows and sets that parameter (its value names are the tabs when there is no client; with a
// client the parameter and the client's layer follow each other). Tabs lie side by side or stacked ("vertical");
// "skipselected" hides the current tab. It also takes presses in design mode, and remembers a preferred layer per
// editor instance ("set current to default").
//
// Ownership: owns the value names; the client is not owned. Threads: UI thread only.

#include "gui/AM_ViewControl.h"

#include <cstdint>
#include <memory>

class AM_View_LayerSelector : public AM_ViewControl
{
public:
    static constexpr int kNameSize = 32;
    static constexpr int kMaxValueNames = 1024; // a wider integer range shows its first 1024 values
    static constexpr int kDesignMenu = 0x7fffffff;

    static AM_ControlTypeRecord typeRecord;
    static AM_ViewControl* create(AM_ViewMan* viewMan, const AM_Rect& bounds);

    AM_View_LayerSelector(AM_ViewMan* viewMan, const AM_Rect& bounds);
    ~AM_View_LayerSelector() override;

    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    const AM_ControlTypeRecord* getTypeRecord() const override { return &typeRecord; }
    void connectPort(int port, AM_ParameterInfo* parameter) override;
    void setParameterValue(int port, const float* value) override;
    void mouseDoubleClick(const AM_Point& point, uint32_t buttons) override { mouseDown(point, buttons); }
    bool mouseDown(const AM_Point& point, uint32_t buttons) override;
    bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item) override;
    // The design menu: "Attach Pane" (the containers with layers), "vertical" and "skip selected".
    void buildContextMenu(const AM_Point& point, bool open) override;
    void draw(AM_Context* context) override;
    void writeControl(FILE* file) override;
    void writeProperties(FILE* file) override;
    void setProperty(const char* propertyName, int id, const char* valueText) override;

    virtual void setClientPane(AM_ViewControl* client);

    AM_ViewControl* getClientPane() const { return client; }
    // Tabs: the client's layers, else the value names.
    int tabCount() const;
    // Tabs drawn (one fewer with skipselected and more than one tab).
    int drawnTabCount() const;
    // Stores the client's current layer name as this selector's preference "default".
    void storeDefault();

    bool skipSelected = false;
    bool vertical = false;

private:
    // The layer of a parameter value: round(value - minimum).
    int layerOfValue(float v) const;
    bool portConnected();
    const char* valueName(int i) const;

    float minimum = 0.0f;
    float maximum = 16.0f;
    float value = 0.0f;
    std::unique_ptr<char[][kNameSize]> valueNames;
    int valueNameCount = 0;
    AM_ViewControl* client = nullptr;
};
