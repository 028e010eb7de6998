#pragma once
// AM_EditGestures: the user's edit gestures in the editor (a press, a drag, a wheel turn), as the host is to hear
// of them. A gesture is told to the host with the first value it sends, not when the press begins: a press that
// changes nothing (a right-click that opens a menu, a button that only acts) tells the host nothing, and a host
// that records between the begin and end of an edit (an automation lane in Touch or Latch mode) sees only edits
// that carry a value.
//
// The format's view interface keeps one, opens and closes gestures from setEditGesture, and asks beginDue before it
// sends a value to the host. Threads: the UI thread only. A gesture opened twice (a wheel turned during a drag)
// ends with its last close.

#include <vector>

class AM_EditGestures {
public:
    // The user's edit of the parameter (internal index) begins; nothing is told yet.
    void open(int index);
    // A value of the parameter goes to the host now: true when its gesture is open and its begin not told yet (the
    // caller tells it before the value).
    bool beginDue(int index);
    // The edit ends: true when its begin was told, so its end is due now.
    bool close(int index);
    // The edits that are open (for tests).
    int openCount() const { return static_cast<int>(gestures.size()); }

private:
    struct Gesture {
        int index;
        int depth;
        bool told;
    };
    std::vector<Gesture> gestures; // a handful at most: the ports of the controls under the pointer and the wheel
};
