#pragma once
// The X server's own pointer and keyboard, driven through the XTEST extension: the events reach the windows as a
// user's would (the deepest window under the pointer, the implicit grab of a press, the stacking order), unlike
// events sent to a chosen window.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace x11_test
{

class RealInput
{
public:
    explicit RealInput(Display* d) : display(d)
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        available = display && XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
    }
    bool ok() const { return available; }
    void moveTo(int rootX, int rootY)
    {
        XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
        XSync(display, False);
    }
    void button(bool press, unsigned which = 1)
    {
        XTestFakeButtonEvent(display, which, press ? True : False, CurrentTime);
        XSync(display, False);
    }
    void key(KeySym sym, bool press) { keycode(XKeysymToKeycode(display, sym), press); }
    // A key by its code (one whose symbols were just changed, which this connection may not know yet).
    void keycode(unsigned code, bool press)
    {
        XTestFakeKeyEvent(display, code, press ? True : False, CurrentTime);
        XSync(display, False);
    }

private:
    Display* display;
    bool available = false;
};

} // namespace x11_test
