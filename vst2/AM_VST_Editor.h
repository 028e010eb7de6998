#pragma once
// AM_VST_Editor: the VST 2.4 editor object of an effect. The host opens it inside a window of its own (an X11
// window id), drives its idle tick (which also pumps the editor's window events and hands over the changes the
// engine made on other threads), delivers keys and wheel moves, and closes it. Opening makes the view interface
// (AM_VST_View_Interface) and the window back end of the view manager (AM_AGG_ViewMan), points the view manager
// at the "Scripts", "Images" and "Fonts" folders of the product's data folder, builds the editor from its GUI
// script, creates the child window and asks the host to size its window to the editor.
//
// Ownership: the effect owns the editor object (AudioEffect deletes it); the editor owns the view manager and the
// view interface while open. Threads: the host's UI thread only. Failures: open answers false when there is no
// engine, no display or no such parent window (nothing stays open); closing twice, or after the host destroyed
// its window, is harmless.

#include "platform/host_keys.h"
#include "platform/vst2_base.h"

#include <memory>

class AM_AGG_ViewMan;
class AM_VST_base;
class AM_VST_View_Interface;

class AM_VST_Editor : public AEffEditor
{
public:
    static constexpr int kDefaultWidth = 800;
    static constexpr int kDefaultHeight = 590;

    // Registers itself as the effect's editor.
    explicit AM_VST_Editor(AM_VST_base* effect);
    ~AM_VST_Editor() override;

    // The editor's size: while closed, the size the next open will give it (the look and GUI scale it will use,
    // worked out by building the editor without a window), so that a host can make its window from the answer.
    bool getRect(ERect** rect) override;
    bool open(void* parent) override;
    void close() override;
    void idle() override;
    // A key (character or virtual key, with modifiers) to the view manager; true when used. The release of a
    // used key is answered true as well.
    bool onKeyDown(VstKeyCode& keyCode) override;
    bool onKeyUp(VstKeyCode& keyCode) override;
    bool onWheel(float distance) override;

    AM_VST_base* getVstEffect() const { return vstEffect; }
    // Sizes the editor window and asks the host to size its own; a host that cannot (or "Orion", which answers
    // without sizing) gets its windows sized by sizeEnclosingWindows, each keeping the margin it had around the
    // editor at its previous size. True when the size differs from the one the host was last given (getRect).
    virtual bool resizeWindow(int width, int height);
    AM_AGG_ViewMan* getViewMan() const { return viewMan.get(); }
    AM_VST_View_Interface* getViewInterface() const { return viewInterface.get(); }
    // The editor's child window (0 while closed).
    uint64_t getEditorWindow() const;

private:
    // The windows above ours that are sized at most (a guard against a cycle in a broken tree).
    static constexpr int kMaxEnclosingWindows = 32;
    // previousWidth x previousHeight: the editor's size before the change, against which margins are measured.
    void sizeEnclosingWindows(int width, int height, int previousWidth, int previousHeight);
    // Builds the editor without a window to learn the size open will give it; the answer is kept until the
    // editor opens or the GUI scale parameter changes.
    void measureClosedEditor();

    AM_VST_base* vstEffect;
    ERect rect{0, 0, kDefaultHeight, kDefaultWidth};
    bool measured = false;
    float measuredScale = 0.0f; // the GUI scale parameter's value when measured
    std::unique_ptr<AM_VST_View_Interface> viewInterface;
    std::unique_ptr<AM_AGG_ViewMan> viewMan;
    platform::HostKeyState keys;
};
