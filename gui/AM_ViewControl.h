#pragma once
// AM_ViewControl: the base of every control of the editor (knobs, buttons, displays, panes, the root view, image
// filters, editors). A node of the GUI object tree with a rectangle in absolute view coordinates, a layer mask,
// visibility and the state flags of design mode; numbered value ports bound to engine parameters through the view
// interface, listener ports that follow another control's port, colour and graphic slots filled from the view
// manager's registries; and the framework side of input, drawing, script writing and property setting.
//
// Value flow: a user edit calls setValueFromUser(port, value) -> sendValue (view interface setParameter, which
// fans the change out to every listening port with setParameterValue) -> reportValue (value display) ->
// setParameterValue on the edited control. Engine and host changes reach setParameterValue through the view
// interface's parameterChanged.
//
// Ownership: a control owns its children and following siblings (AM_Tree) and its four arrays; it does not own its
// colours, graphics, formatters, parameter records or prototype. Colours, graphics and contexts are only stored,
// compared and passed on (their names are read through AM_GuiObject; a graphic is acquired through the view
// manager), so this layer does not link the drawing layer.
// Threads: UI thread only; nothing here locks.

#include "gui/AM_ControlPort.h"
#include "gui/AM_GuiObject.h"
#include "gui/AM_PropertyDesc.h"
#include "gui/AM_Rect.h"
#include "gui/AM_ViewControlHost.h"

#include <cstdint>
#include <cstdio>
#include <memory>

class AM_Colour;
class AM_Graphic;
class AM_Context;
class AM_View_Interface;
class AM_UndoObject;
struct AM_ValueList;

// The button and modifier word of every press, drag, wheel and key event.
enum AM_InputFlags : uint32_t
{
    AM_Input_Shift = 0x1,
    AM_Input_Secondary = 0x2, // context-menu button
    AM_Input_Control = 0x4,
    AM_Input_Alt = 0x8,
};

// The second flags word of a control: design-mode state.
enum AM_ControlStateFlags : uint32_t
{
    AM_State_DragMove = 0x1,
    AM_State_DragLeft = 0x2,
    AM_State_DragTop = 0x4,
    AM_State_DragRight = 0x8,
    AM_State_DragBottom = 0x10,
    AM_State_DragMask = 0xffff,
    AM_State_EditMode = 0x10000,
    AM_State_PositionLocked = 0x20000,
    AM_State_NotSelectable = 0x40000,
    AM_State_MoveOnly = 0x80000,
    AM_State_Selected = 0x100000,
    AM_State_InsideSelected = 0x200000,
    AM_State_MouseDownInEditMode = 0x800000,
    AM_State_Disposed = 0x1000000,
    AM_State_Collapsed = 0x2000000,
};

// AM_ObjectFlags bits a control sets or reads (besides AM_ObjectFlag_Control, Editable and Locked).
enum AM_ControlObjectFlags : int32_t
{
    AM_ObjectFlag_DesignFrameKind = 0x4000, // a design-frame colour kind
    AM_ObjectFlag_ImageFilter = 0x8000, // also a design-frame colour kind
    AM_ObjectFlag_Object3D = 0x10000,   // also a design-frame colour kind
    AM_ObjectFlag_TimerChain = 0x80000,
    AM_ObjectFlag_DisplayChain = 0x800000,
};

// Messages a control sends or handles.
enum AM_ControlMessage : int
{
    AM_Message_RequestSelectedReply = 20,
    AM_Message_PurgeDisposed = 23,
    AM_Message_ControlDeleted = 24,
    AM_Message_PrototypeResized = 28,
    AM_Message_PrototypeGraphicChanged = 29,
    AM_Message_PrototypeColourChanged = 30,
    AM_Message_OfferLayerTarget = 33,
    AM_Message_OfferTypeTarget = 35,
    AM_Message_OfferRootTarget = 36,
    AM_Message_OfferColour = 37,
    AM_Message_OfferPorts = 38,
    AM_Message_ValueChanged = 39,
    AM_Message_ColourModified = 42,
    AM_Message_ValueDisplay = 46,
    AM_Message_TextEntered = 51,
    AM_Message_EditorLoaded = 56, // the editor is loaded (and the inspector or transform tools shown): finish set-up
    AM_Message_PortOffsetChanged = 52,
    AM_Message_RevealControl = 78,
    AM_Message_AddTypeSize = 81,
    AM_Message_ColourSlot = 85,
    AM_Message_InspectorColour = 86,
};

// One control kind of the registry: the script type name, default size, label placement and factory.
struct AM_ControlTypeRecord
{
    char name[32];           // the type name of CONTROL records
    float defaultWidth;
    float defaultHeight;
    uint32_t flags;          // bits 8..13: anchor code of the automatic name label
    AM_ControlFactory factory;
    AM_ControlTypeRecord* next; // registry link; null in the static record
    int32_t objectSize;      // filled in at registration

    int labelAnchor() const { return static_cast<int>((flags >> 8) & 0x3f); }
};

// The design settings the root view holds and the view manager reads: the grid, the transform of the selection
// ('xfrm') and the array count ('xarr'). Whole 32-bit numbers, so that the design tool fields can edit them in place.
struct AM_DesignSettings
{
    int32_t gridShown = 0;   // 0 or 1
    int32_t gridSize = 20;   // pixels, 8..32
    int32_t offsetX = 0;     // -100..100
    int32_t offsetY = 0;
    int32_t scaleX = 100;    // percent, 25..400
    int32_t scaleY = 100;
    int32_t arrayCount = 8;  // 2..16
};

// Message 37 (a colour answering a design menu's request): where the colour's item goes.
struct AM_ColourOffer
{
    int slotSubmenu = 0;     // the slot's own submenu
    int slot = 0;
    int standardSubmenu = 0; // locked colours
    int defaultSubmenu = 0;  // colours named "default..."
};

// Message 35: controls of this type offer themselves as targets; current is checked.
struct AM_TypeTargetOffer
{
    char typeName[32];
    AM_ViewControl* current;
};

// The editor-internal inspector rows implement this; updateInspector binds them to this control's slots, ports,
// name and properties.
class AM_InspectorRow
{
public:
    virtual ~AM_InspectorRow() = default;
    virtual void showColourSlot(AM_ViewControl* control, int slot) = 0;
    virtual void showGraphicSlot(AM_ViewControl* control, int slot) = 0;
    virtual void showPort(AM_ViewControl* control, int port) = 0;
    virtual void showProperty(AM_ViewControl* control, const AM_PropertyDesc& entry) = 0;
    virtual void showText(AM_ViewControl* control, char* text, int maxLength, const char* label) = 0;
};

// The label control class implements this; the base's label operations (addLabel, setLabelText, getLabelText)
// work through it.
class AM_LabelText
{
public:
    virtual ~AM_LabelText() = default;
    virtual void setText(const char* text) = 0;
    virtual const char* getText() = 0;
    virtual void setParentLabel(bool on) = 0;
};

class AM_ViewControl : public AM_GuiObject
{
public:
    static constexpr int kSlotNameSize = 32;
    using SlotName = char[kSlotNameSize];
    static constexpr int kTypedTextCapacity = 10;

    // Flags |= 0x800, the given bounds, layer mask 0xffffffff, state flags 0x10000 (edit mode), invisible, the
    // name "Control %d" with the object id; clears the shared typing flag. Class constructors then name the
    // control, set its factory and call setup.
    AM_ViewControl(AM_ViewMan* viewMan, const AM_Rect& bounds);
    // Tells the view manager first (controlDestroyed: nothing of the editor points at it from then on), then
    // unregisters and unbinds every port. A disposed control also leaves the timer and display chains and announces
    // its deletion (message 24) so that clones and listeners drop it; then the tree deletes children and siblings.
    ~AM_ViewControl() override;

    // ---- object and tree --------------------------------------------------------------------------------------
    void receiveMessage(AM_Object* sender, int message, int value, void* data) override;
    virtual const AM_ControlTypeRecord* getTypeRecord() const { return nullptr; }

    // ---- ports ------------------------------------------------------------------------------------------------
    // Binds (parameter) or unbinds (null) a port. A parameter of a type the port does not accept is refused.
    virtual void connectPort(int port, AM_ParameterInfo* parameter);
    // Rebinds every bound port to the namesake parameter of another module (children too; siblings when asked).
    virtual void reassignModule(int module, bool withSiblings);
    virtual int getNumPorts() const { return portCount; }
    virtual const AM_PortDesc* getPortDesc(int port) const;
    virtual AM_ControlPort* findPort(const char* portName);
    // Null when port is out of range.
    virtual AM_ControlPort* getPort(int port);
    virtual void changeListenerCount(int port, bool add);
    // The bound parameter's current value from the view interface; null when out of range or unbound.
    virtual const float* getPortValue(int port, AM_ViewControl* caller = nullptr);
    virtual const AM_ValueList* getModulationMenu() { return nullptr; }
    // Stores a value of type 0..2, tells listening controls (message 39) and redraws.
    virtual void setParameterValue(int inNumPort, const float* inValue);
    // sendValue, then setParameterValue.
    virtual void setValueFromUser(int port, const float* value);
    // To the engine through the view interface, then reportValue; an unbound port does nothing.
    virtual void sendValue(int port, const float* value);
    // Writes value-display record 0 and publishes it (bound port with formatter, reports not suppressed).
    virtual void reportValue(int port, const float* value);
    // Value-display record 0 with its source set to the module of `port`'s parameter, for a control to fill and
    // publish (services()->publishValueDisplay(0, true)); null for an unbound port, suppressed reports or no display.
    AM_ValueDisplayRecord* valueDisplayFor(int port);
    virtual float getValue(int inPort);
    virtual float getMinValue(int inPort);
    virtual float getMaxValue(int inPort);
    virtual AM_ParameterInfo* getParamInfo(int inPort);

    // ---- listener ports ---------------------------------------------------------------------------------------
    virtual int getNumListenerPorts() const { return listenerPortCount; }
    virtual const AM_PortDesc* getListenerPortDesc(int i) const;
    virtual AM_ControlPort* getListenerLink(int i) const;
    // Replaces listener link i (null unlinks), keeping the targets' listener counts right.
    virtual void setListenerLink(int i, AM_ControlPort* target);
    // The followed port changed. Base: nothing.
    virtual void listenerValueChanged(int /*i*/, const float* /*value*/) {}
    virtual int findListenerPort(const char* portName) const;

    // ---- colour and graphic slots -----------------------------------------------------------------------------
    virtual void setGraphicByName(AM_Graphic* graphic, const char* slotName);
    virtual void setGraphic(AM_Graphic* graphic, int slot);
    virtual void setColourByName(AM_Colour* colour, const char* slotName);
    virtual void setColour(AM_Colour* colour, int slot);
    virtual const char* getGraphicSlotName(int slot) const;
    virtual AM_Graphic* getGraphic(int slot) const;
    virtual const char* getColourSlotName(int slot) const;
    virtual AM_Colour* getColour(int slot) const;
    int getNumGraphicSlots() const { return graphicSlotCount; }
    int getNumColourSlots() const { return colourSlotCount; }

    // ---- input (the class's own handlers; base: nothing) ------------------------------------------------------
    virtual void mouseDoubleClick(const AM_Point& /*point*/, uint32_t /*buttons*/) {}
    // True when the control tracks the drag.
    virtual bool mouseDown(const AM_Point& /*point*/, uint32_t /*buttons*/) { return false; }
    virtual void mouseDrag(const AM_Point& /*point*/, uint32_t /*buttons*/) {}
    virtual void mouseUp(const AM_Point& /*point*/, uint32_t /*buttons*/) {}
    virtual void mouseDragDropFinished() {}
    // Passes the wheel to the parent; nothing without one. True when a control used it.
    virtual bool mouseWheel(const AM_Point& point, float delta, uint32_t buttons);
    virtual void beginWheelEdit();
    virtual void endEdit();
    // Ends a running press-and-drag gesture without a release (the editor closes or loses the tree under it):
    // the host gets the end of each edit the press began, the undo step closes. Nothing without one.
    void endMouseGesture();
    virtual bool usesEditGestures() const { return usesGestures; }
    // The answers tell the window whether a drop would be taken here. Base: false.
    virtual bool dragOver(const AM_Point& /*point*/, uint32_t /*buttons*/, int /*kind*/) { return false; }
    virtual bool dragLeave() { return false; }
    virtual bool drop(const AM_Point& /*point*/, uint32_t /*buttons*/, int /*kind*/, int /*length*/,
                      const char* /*text*/)
    {
        return false;
    }
    // The payload of a drag from this control (new[]: the caller deletes it); null for none.
    virtual char* getDragData(uint32_t* /*outLength*/) { return nullptr; }
    // Typed value entry and the step keys (only while hover info is enabled); extra is a key shortcut's message
    // value. True when the key was used.
    virtual bool keyPressed(int key, uint32_t modifiers, int extra = 0);

    // ---- timer ------------------------------------------------------------------------------------------------
    virtual void timerTick() {}
    virtual bool isTimerActive() const { return (flags & AM_ObjectFlag_TimerChain) != 0; }
    // Joins or leaves the timer chain (the view manager rebuilds it at the next tick).
    virtual void setTimerActive(bool on);
    // The view manager's idle tick calls this on the chain's first control: each control of the chain ticks once;
    // a chain that comes back to a busy control logs "circular timer!" and stops.
    void runTimerChain();

    // ---- editing and menus ------------------------------------------------------------------------------------
    virtual bool handleMenuCommand(const AM_Point& point, int menuId, int itemIndex, uint32_t item);
    virtual bool dispatchMouseDown(const AM_Point& point, uint32_t buttons);
    virtual void dispatchMouseDrag(const AM_Point& point, uint32_t buttons);
    virtual void dispatchMouseUp(const AM_Point& point, uint32_t buttons);
    virtual void buildContextMenu(const AM_Point& point, bool open);
    // Adds an "assign to" submenu under submenu for every port bound to a meta-assignable continuous parameter.
    virtual void addAssignMenuItems(int submenu);

    // ---- drawing ----------------------------------------------------------------------------------------------
    virtual AM_Rect getEffectBounds() const { return bounds; }
    virtual void draw(AM_Context* /*context*/) {}
    virtual void drawBeforeChildren(AM_Context* context);
    virtual void drawAfterChildren(AM_Context* /*context*/) {}
    virtual void drawOverlay(AM_Context* /*context*/) {}
    // Queues the control's area for redrawing (nothing while invisible).
    virtual void invalidate();
    virtual bool hasHoverHighlight() const { return hoverHighlightDrawn; }
    virtual bool isRound() const { return false; }
    virtual bool canMidiLearn();
    virtual void showValueInfo();
    virtual void paintTree(AM_Context* context, const AM_Rect& clip, bool drawSelf, bool hooks, bool withSiblings);
    virtual void drawAll(AM_Context* context, bool withSiblings);
    virtual AM_Context* getOffScreenContext() { return nullptr; }

    // ---- geometry and visibility ------------------------------------------------------------------------------
    virtual void setVisible(bool visible, uint32_t layerMask, bool withSiblings);
    virtual bool isVisible(bool respectCollapsing) const;
    virtual void moveBy(float dx, float dy, bool withSiblings, bool withSelection);
    virtual void moveTo(const AM_Point& point, bool withSelection);
    virtual void resizeBy(float dLeft, float dTop, float dRight, float dBottom, bool withSelection);
    virtual void scaleBy(float sx, float sy, bool withSiblings, bool withSelection);
    // Called after every change of the bounds. Base: nothing.
    virtual void boundsChanged() {}
    // The target's receiveMessage with this control as sender, repeated from the next selected control.
    virtual void sendMessageTo(AM_Object* target, int message, int value, void* data);
    virtual AM_ViewControl* getControlInPoint(const AM_Point& point, bool relative);
    virtual AM_ViewControl* getControlInRect(const AM_Rect& rect, bool relative);
    // Appends the child, optionally moves it by this control's origin, sets its layer mask, registers it with
    // the view manager and gives it this control's visibility.
    virtual void addChild(AM_ViewControl* child, uint32_t childLayerMask, bool keepOffset);
    // Makes a "Label" child named after the control, placed by the anchor code in bits 8..13 of anchor; the
    // label, or null when none could be made.
    virtual AM_ViewControl* addLabel(int anchor);
    // The text of the first child when it is a label (not for containers); getLabelText of a label is its own.
    virtual void setLabelText(const char* text);
    virtual const char* getLabelText();
    virtual void setLayerMask(uint32_t mask) { layerMask = mask; }
    virtual uint32_t getLayerMask() const { return layerMask; }
    virtual bool isRootView() const { return rootView; }
    // Panes, racks and the root view: they clip their children when painting outside design mode, start with
    // empty graphic slots, are offered "create control" and are the parents the script reader looks for.
    virtual bool isContainer() const { return container; }
    // The root view's design settings; null for other controls.
    virtual AM_DesignSettings* getDesignSettings() { return nullptr; }
    virtual int getNumLayers() const { return numLayers; }
    virtual int getCurrentLayer() const { return currentLayer; }
    virtual void selectLayer(int /*layer*/) {}
    virtual void addLayer(const char* /*layerName*/) {}
    virtual const char* getLayerName(int /*i*/) { return nullptr; }
    // A tree view shows the subtree of node. Base: nothing.
    virtual void showNode(AM_ViewControl* /*node*/) {}
    // Another control (with its subtree) is going away for good: a control that keeps a link to any of it (the
    // design tools do) drops the link. Base: nothing.
    virtual void forgetLinksTo(AM_ViewControl* /*gone*/) {}
    virtual void alignTo(const AM_Rect& rect, int anchor, bool withSelection);
    // Translates the control, its subtree and its following siblings without redrawing.
    virtual void offsetBy(const AM_Point& delta);
    virtual const AM_Rect& getBounds() const { return bounds; }
    virtual float getRelativeX() const;
    virtual float getRelativeY() const;
    virtual void getTotalBounds(AM_Rect& out, bool withSiblings);

    // ---- design mode ------------------------------------------------------------------------------------------
    // Sets or clears edit mode on the control, its children and its following siblings, then redraws.
    virtual void setEditMode(bool on);
    virtual void setStateFlags(uint32_t newFlags) { stateFlags = newFlags; }
    virtual uint32_t getStateFlags() const { return stateFlags; }
    virtual void collectSelection(AM_ViewControl** tail, AM_ViewControl* clicked, bool insideSelected, bool reset);
    virtual void onSelected();
    virtual AM_ViewControl* getNextSelected() const { return nextSelected; }
    virtual int getMenuModule() const { return menuModule; }
    virtual void setMenuModule(int module) { menuModule = module; }
    virtual void showBoundsInfo();
    // Fills the design inspector with this control (colour, graphic, port, name and property rows).
    virtual void updateInspector();
    virtual void recordUndo(const char* text, int kind, bool withChildren, bool withSiblings);
    virtual AM_ViewControl* clone(bool withSiblings, AM_ViewControl* newParent, float dx, float dy);
    // Classes copy the settings the property table does not hold into a clone. Base: nothing.
    virtual void copySettingsTo(AM_ViewControl* /*other*/) {}
    virtual void deleteControl();
    virtual void setDisposed(bool on, bool withSiblings);
    virtual void setPrototype(AM_ViewControl* control) { prototype = control; }
    virtual AM_ViewControl* getPrototype() const { return prototype; }

    // ---- script and properties --------------------------------------------------------------------------------
    // CONTROL record with colour, graphic, PARAMETER and non-default PROPERTY records (read back, each finds this
    // control first, even beside another of the same name).
    virtual void writeControlTree(FILE* file);
    virtual void writeControl(FILE* file);
    // Prototype and LISTENER records, which name other controls: written after every CONTROL record.
    virtual void writePropertiesTree(FILE* file);
    virtual void writeProperties(FILE* file);
    // Reads one PROPERTY record ("prototype", "colours", "graphics" or a described property).
    virtual void setProperty(const char* propertyName, int id, const char* valueText);
    // Fills at most AM_PropertyDesc::kMaxProperties entries; the count. Base: 0.
    virtual int describeProperties(AM_PropertyDesc* /*entries*/) { return 0; }
    // Binds a port from a PARAMETER record: port by descriptor name, parameter by module and short name, an
    // optional formatter by name.
    virtual void connectParameter(const char* portName, const char* moduleName, const char* parameterName,
                                  const char* formatterName);

    // Copies the values of the described properties into a control of the same class (used by clone).
    void copyPropertiesTo(AM_ViewControl* other);

    // Sets the sizes of an inspector rider and its pane for the given number of rows.
    static void sizeInspector(AM_ViewControl* rider, AM_ViewControl* pane, int rows);

    // ---- set-up -----------------------------------------------------------------------------------------------
    // Called once by every class constructor: extra object flags, the ports and listener ports with their static
    // descriptors, the colour and graphic slots (filled with "default<slot name>" from the registries), and whether
    // the control joins the timer chain.
    void setup(int32_t extraFlags, int numPorts, const AM_PortDesc* portDescs, int numListenerPorts,
               const AM_PortDesc* listenerPortDescs, int numColourSlots, const SlotName* colourSlotNames,
               int numGraphicSlots, const SlotName* graphicSlotNames, bool timer);

    AM_ControlFactory getFactory() const { return factory; }
    void setFactory(AM_ControlFactory newFactory) { factory = newFactory; }
    AM_ViewControl* getNextInTimerChain() const { return nextInTimerChain; }
    void setNextInTimerChain(AM_ViewControl* next) { nextInTimerChain = next; }
    AM_ViewControl* getNextInDisplayChain() const { return nextInDisplayChain; }
    void setNextInDisplayChain(AM_ViewControl* next) { nextInDisplayChain = next; }
    void setNextSelected(AM_ViewControl* next) { nextSelected = next; }
    AM_ViewControl* getParentControl() const;
    AM_ViewControl* getFirstChildControl() const;
    AM_ViewControl* getNextSiblingControl() const;
    bool isEditMode() const { return (stateFlags & AM_State_EditMode) != 0; }
    bool isDisposed() const { return (stateFlags & AM_State_Disposed) != 0; }
    bool isSelected() const { return (stateFlags & AM_State_Selected) != 0; }
    bool isMouseGesture() const { return mouseGesture; }
    bool isWheelGesture() const { return wheelGesture; }
    const AM_Rect& getBoundsAtPress() const { return boundsAtPress; }
    // The control whose "Rename Control" text entry is open (one per process), or null.
    static AM_ViewControl* getRenameTarget() { return renameTarget; }
    void setBounds(const AM_Rect& newBounds) { bounds = newBounds; }

    // The services of this control's view manager (never null).
    AM_ViewControlHost* services() const { return AM_ViewControlHost::of(viewMan); }
    AM_View_Interface* getViewInterface() const { return services()->getViewInterface(); }

    // Shared by all controls (one per process, UI thread): typed value entry.
    static char* getTypedText() { return typedText; }
    static bool isTyping() { return typing; }
    static void setTyping(bool on) { typing = on; }

protected:
    AM_Rect bounds;
    uint32_t layerMask = 0xffffffffu;
    uint8_t numLayers = 0;
    uint8_t currentLayer = 0;
    bool hoverHighlightDrawn = false;
    bool mouseGesture = false;
    bool wheelGesture = false;
    bool usesGestures = false;
    bool visible = false;
    bool timerBusy = false;
    bool rootView = false;
    bool container = false;
    AM_ViewControl* nextInTimerChain = nullptr;
    AM_ViewControl* nextInDisplayChain = nullptr;
    AM_Point pressPoint;
    uint32_t pressButtons = 0;
    const SlotName* graphicSlotNames = nullptr;
    std::unique_ptr<AM_Graphic*[]> graphics;
    const SlotName* colourSlotNames = nullptr;
    std::unique_ptr<AM_Colour*[]> colours;
    std::unique_ptr<AM_ControlPort[]> ports;
    std::unique_ptr<AM_ControlPort*[]> listenerLinks;
    const AM_PortDesc* listenerPortDescs = nullptr;
    uint8_t graphicSlotCount = 0;
    uint8_t colourSlotCount = 0;
    uint8_t portCount = 0;
    uint8_t listenerPortCount = 0;
    AM_ViewControl* nextSelected = nullptr;
    uint32_t stateFlags = AM_State_EditMode;
    AM_Rect boundsAtPress;
    AM_ControlFactory factory = nullptr;
    AM_ViewControl* prototype = nullptr;
    uint32_t menuChoice = 0;

    // Index of a port record of this control, or -1.
    int indexOfPort(const AM_ControlPort* port) const;
    // Message 52: moves the ports bound at base (plus their old offset) to base + offset.
    void applyPortOffset(int base, int32_t offset);
    // Visibility along siblings without recursing along them: setVisibleOnSiblings calls setVisible(show, mask,
    // true) on each following sibling in turn, marking each call as one step of its walk. Every setVisible starts
    // with takeSiblingWalk (true: a step of a walk, so it must not walk on itself) and walks only when it is not.
    static bool takeSiblingWalk();
    void setVisibleOnSiblings(bool show, uint32_t mask);
    // The menu-offer messages and the end of a rename.
    void handleEditMessage(AM_Object* sender, int message, int value, void* data);
    // This control alone (no siblings): visible, in play mode containing the point; children first.
    AM_ViewControl* hitTestOne(const AM_Point& point);
    bool designMouseDown(const AM_Point& point, uint32_t buttons);
    void designMouseDrag(const AM_Point& point);
    void designMouseUp();
    // Value-display record 1: "Bounds" and the bounds as text.
    void writeBoundsRecord(bool shown);
    // Clones this control with its children (not its siblings or the selection).
    AM_ViewControl* cloneOne(AM_ViewControl* newParent, float dx, float dy);
    // Port 0's parameter when it takes typed values (integer or continuous, typing allowed); null otherwise.
    AM_ParameterInfo* typedParameter();
    void stepValue(bool up, uint32_t modifiers);
    // Edit gestures on every bound port (published ones only when onlyPublished); undo records with text (none for
    // parameters flagged "no undo" when skipNoUndo: a press leaves them out, a wheel edit does not). The end takes
    // the same choice as the begin, so the host hears an end for each begin and no other.
    void beginGestures(const char* undoText, bool onlyPublished, bool skipNoUndo);
    void endGestures(bool onlyPublished);
    void addParameterMenuItems(int submenu, int port, int module);

private:
    static int menuModule;
    static char typedText[kTypedTextCapacity + 1];
    static bool typing;
    static bool siblingWalk;
    static AM_ViewControl* renameTarget;
    static char renameSavedName[kNameCapacity];
};
