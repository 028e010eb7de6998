#pragma once
// AM_AGG_ViewMan: the view manager of an open editor, with everything that needs the window system: the
// anti-aliased window context, offscreen contexts, the image-folder scan into PNG graphics, double clicks, the
// refresh of all parameter values, the popup menus and the dialogs "Enter Text", "Save Preset", "Preset exists"
// and the messages of failed operations (drawn by our own GUI in windows of ours), and the editor's child window
// in the host's window.
//
// Window: openWindow(parent, width, height) opens a connection of the editor's window system (X11, or the headless
// form a test installs with setConnectionFactory), creates the child window of the host's window and makes it
// the window context's target; pump() drains the connection's events into the view manager's input operations
// and serves the menu and dialog windows; closeWindow() (and the destructor) closes every window and the
// connection. A host that destroyed its window first is survived: the window system's errors are trapped.
//
// Questions whose answer a Win32 dialog returned (askPresetExists) are asked without a nested event loop: the
// dialog opens, the operation answers 0 (cancel) at once, and the user's answer reaches the view interface's
// answerPresetExists, which finishes the save that asked with that answer. A menu's choice reaches the control
// that built it when the user makes it; a control deleted or an editor closed meanwhile cancels it.
//
// Ownership: owns the window context, the connection, its windows, the open menu and dialogs. Not owned: the view
// interface, the editor adapter. Threads: the host's UI thread only.

#include "gui/AM_ViewMan.h"
#include "gui/render/AM_AGG_Context.h"
#include "platform/ui_window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AM_AGG_Graphic;
class AM_DialogWindow;
class AM_PopupMenuWindow;
class AM_MultiFrameGraphic;

enum AM_AGG_ViewManMessage : int
{
    AM_Message_PresetName = 47, // data: the preset name (char*)
};

class AM_AGG_ViewMan : public AM_ViewMan, private AM_AGG_WindowTarget
{
public:
    static constexpr uint32_t kDoubleClickMs = 500;
    static constexpr int kDialogTextBytes = 1024; // the text-entry buffer: 1023 bytes and the terminator

    // The connection the editor opens; tests install the headless form. Null restores the X11 form.
    using ConnectionFactory = std::unique_ptr<platform::UiConnection> (*)();
    static void setConnectionFactory(ConnectionFactory factory);

    AM_AGG_ViewMan(AM_View_Interface* viewInterface, void* hostData, void* editor, uintptr_t parentWindow);
    ~AM_AGG_ViewMan() override;

    // ---- the view manager's operations: opening, painting, input, dialogs, menus, images ----
    // The base's editor opening, then keeps the editor rectangle and calls present().
    void openEditor(AM_Rect& rect, int unused1 = 0, int unused2 = 0) override;
    // Paths 3, 4 and 5: the "Scripts", "Images" and "Fonts" folders of the product's data folder (the process
    // description names the product).
    void setDataFolderPaths();
    // The window context takes the editor rectangle and the "Fonts" folder (path 5).
    void present();
    AM_Context* getContext() override { return &windowContext; }
    // A new offscreen context of (int)w x (int)h, owned by the caller.
    AM_Context* createOffscreenContext(const AM_Rect& rect) override;
    // A second press of the same button at exactly the last press's point within 500 ms is a double click
    // (answer false). The button is the window's for a press from the window, else the one the flags name.
    bool handleMouseDown(const AM_Point& point, uint32_t flags) override;
    // Sets the refresh flag (the next idle re-sends every parameter value and the preset name) and clears the
    // undo history.
    void requestRefresh() override;
    void idle() override;
    // The editor in a window shows the value of the control under the pointer and takes typed values, step keys
    // and arrow-key focus moves.
    bool isHoverInfoEnabled() override { return true; }
    // Message 47 with the current preset name to the first member of the display chain.
    void showPresetName() override;
    // Opens "Enter Text" (multi-line: the larger form) for the request; the OK answer copies the field into the
    // request's buffer (line ends as LF) and sends message 51; Cancel sends nothing.
    void openTextEntry(AM_ViewControl* requester, int maxLength, char* buffer, void* userData,
                       bool multiLine) override;
    void finishTextEntry() override;
    // The "Save Preset" dialog for the module (null: the main list).
    void openSavePresetDialog(const char* moduleName) override;
    // Shows the menu the controls built (beginMenu, addMenuItem, addSubMenu) at the pointer in menu windows; the
    // user's choice reaches the owner through pickMenuItem when it is made. Answers false.
    bool showMenu() override;
    // A control leaves the tree: a menu it built or a text entry it asked for is cancelled.
    void forgetControl(AM_ViewControl* control) override;
    // A control is destroyed: an open menu (its items may carry the control) and a text entry of its own are
    // cancelled, and a drag it started forgets it.
    void controlDestroyed(AM_ViewControl* control) override;
    // Opens "Preset exists" and answers 0 now; the user's answer (0 cancel, 1 backup and save, 2 overwrite) goes to
    // the view interface's answerPresetExists.
    int askPresetExists() override;
    // A dialog of ours with the title, the text (in lines of the dialog's width) and "OK"; the idle tick shows
    // each notice the file layer queued this way. Also logged.
    void showMessage(const char* title, const char* text) override;
    static constexpr size_t kMessageLineBytes = 56;
    static constexpr size_t kMessageLines = 14;
    // Loads the PNG graphics of a folder tree (null: the "Images" path).
    void scanImageFolder(const char* folder, int themeIndex) override;
    // The same, answering 0 when there is no folder, else 1.
    int scanImageTree(const char* folder, int themeIndex);
    // A new graphic registered with the view manager; null when one of that name and theme exists.
    virtual AM_AGG_Graphic* createPngGraphic(const char* path, const char* fileName, int themeIndex);
    // Shows a menu (items in menu order, see AM_PopupMenuWindow) at the pointer; the choice (item number, 0 for
    // none) goes to chosen. False when no menu could be shown (chosen is then not called).
    bool showPopupMenu(const std::vector<std::pair<std::string, uint32_t>>& items, std::function<void(int)> chosen);

    // ---- the editor window ----
    // Opens the connection and the child window of parent (width x height window pixels). False when no window
    // system or no such parent exists.
    bool openWindow(uint64_t parent, int width, int height);
    // Closes menus, dialogs, the child window and the connection (safe to call twice).
    void closeWindow();
    // Handles every waiting event of the editor's windows.
    void pump();
    // The connection's file descriptor (-1 without one).
    int getFileDescriptor() const;
    platform::UiWindow getChildWindow() const { return childWindow; }
    platform::UiConnection* getConnection() const { return connection.get(); }
    void setWindowBounds(int x, int y, int width, int height);
    // The editor rectangle present() keeps.
    const AM_Rect& getEditorRect() const { return editorRect; }
    void setEditorRect(const AM_Rect& rect) { editorRect = rect; }
    AM_AGG_Context& getWindowContext() { return windowContext; }
    // The open dialog of that title, or null (tests and the adapters' checks).
    AM_DialogWindow* findDialog(const char* title) const;
    AM_PopupMenuWindow* getOpenMenu() const;
    bool isMouseCaptured() const { return captured; }

    // ---- drag and drop ----
    // The payload kinds: a list of presets (full paths, one a line) or any text.
    static constexpr int kDragPresetList = 1;
    static constexpr const char* kPresetListLine = "VARNEL_PATCH_LIST";
    void setClipboardFormat(uint16_t format) { clipboardFormat = format; }
    uint16_t getClipboardFormat() const { return clipboardFormat; }
    // Starts dragging the control's data (getDragData, else the text of length bytes; -1: up to its zero) as a
    // drag inside the process: the pointer's moves over any open editor of the process are drag-overs there, the
    // release drops it there, Escape cancels. Over no editor of ours, the drag is offered to the drop target of
    // another program there (our own payload and, for a preset list, the files' URIs), and the release drops it
    // there. A press being tracked ends here as a release far away ends it; when the drop is taken (by another
    // program: when it reports so), the control (still in this editor) gets mouseDragDropFinished.
    // Answers false (the drag runs on after the call); no drag without text; a drag already running is cancelled.
    bool startDragDrop(AM_ViewControl* control, int kind, int length, const char* text) override;
    bool isDragging() const;
    // The payload: the kind line ("VARNEL_PATCH_LIST" for kind 1, "TEXT" otherwise), the text, a zero byte.
    static std::string makeDragPayload(int kind, const char* text, int length);
    // A payload dropped at the window point: its first line (at most 63 characters) names the kind, the rest goes
    // to handleDrop. True when a control took it.
    bool drop(const AM_Point& point, uint32_t flags, int length, const char* payload);
    // The local paths of the file:// entries of a URI list, one a line (percent escapes decoded).
    static std::string pathsFromUriList(const std::string& uriList);
    // The open editor of the process whose window the screen shows at the point (no other window over it there),
    // or null.
    static AM_AGG_ViewMan* editorAtScreenPoint(int x, int y, AM_Point& windowPoint);
    bool isPointShown(const AM_Point& point) override;
    // A control has carried out the drop it took: the other program whose drop it was hears what became of it.
    void dropCarriedOutLater() override { dropDeferred = true; }
    void dropCarriedOut(int copied, int moved, int refused) override;

    // Process-wide: the switch of the image-folder scan (tests).
    static bool isImageLoadingOn();

protected:
    // Window target.
    void blit(const uint8_t* pixels, int bufferWidth, int bufferHeight, int srcX, int srcY, int w, int h, int destX,
              int destY) override;

    void dispatch(const platform::UiEvent& event);
    // The editor key of a window key event; 0 for none.
    static int editorKeyOf(const platform::UiEvent& event);
    void scanFolder(const std::string& path, int depth, int themeIndex);
    // Moves the dialog window to the control's place in the editor window (kept on the screen).
    void placeAtControl(platform::UiWindow dialog, AM_ViewControl* control);
    void closeDialog(AM_DialogWindow* dialog);
    // The current theme's name, whose folder's images the scan loads (none without themes).
    virtual const char* getCurrentThemeName();

    AM_AGG_Context windowContext;
    AM_Rect editorRect;
    bool refreshRequested = false;
    AM_Point lastClick{-1.0e9f, -1.0e9f};
    uint32_t lastClickMs = 0;
    int lastClickButton = 0;
    bool haveLastClick = false;
    int pressedButton = 0; // the window's button (1 to 3) while its press is handled, else 0
    uint16_t clipboardFormat = 0;
    bool captured = false;

    std::unique_ptr<platform::UiConnection> connection;
    platform::UiWindow childWindow = 0;
    std::unique_ptr<AM_PopupMenuWindow> menuWindow;
    uint64_t menuGeneration = 0; // counts the menus shown; an older menu's answer is ignored
    std::vector<std::unique_ptr<AM_DialogWindow>> dialogs;
    std::vector<std::unique_ptr<AM_DialogWindow>> closedDialogs; // freed at the next pump
    std::unique_ptr<char[]> textEntryBuffer; // the dialog buffer of the open text entry
    void continueDrag(const platform::UiEvent& event);
    void endDrag(bool dropIt, const platform::UiEvent& event);
    // The status line says (or no longer says) that the drag is not offered to other programs yet: the program
    // that took the last drop of ours is still reading it.
    void showDragHeldBack(bool held);
    // The control whose drag was dropped on another program's window, until that program answers.
    AM_ViewControl* outsideDropControl = nullptr;
    // A drop of another program was taken by a control and waits for it to be carried out.
    bool awaitingDropReport = false;
    bool dropDeferred = false; // the control that took the last drop carries it out later

    std::string saveModule;
    bool hasSaveModule = false;
};
