#pragma once
// Keys as the VST hosts deliver them to an editor, turned into the editor's key codes. Both host formats number
// their virtual keys alike (1 backspace, 2 tab, 4 return, 6 escape, 7 space, 11 to 14 the arrows, 19 enter, 22
// delete, 24 to 33 the keypad digits, 35 add, 37 subtract, 38 decimal, 40 to 44 F1 to F5; a key code from 128 up is
// the ASCII character code - 128) and their modifier bits alike (shift 1, alternate 2, command 4, control 8). A plain
// character comes as the character with virtual key 0.
//
// Threads: any (no state but the caller's HostKeyState); with a keyboard to ask, the keyboard's thread.

#include "platform/ui_window.h"

#include <bitset>
#include <cstdint>

namespace platform
{

// The editor key of a host key: the virtual key's editor key when it has one, else the printable ASCII character
// as typed (letters keep their case); 0 when the editor does not use the key. deleteIsBackspace maps the delete key
// to 8 (the VST 2.4 editor's table does, the VST3 view's does not).
int editorKeyOfHostKey(int character, int virtualKey, bool deleteIsBackspace);
// The editor's modifier bits (shift 0x1, control 0x4, alt 0x8) of the host's.
uint32_t editorModifiersOfHostKey(int hostModifiers);
// The same for a key as editorKeyOfHostKey takes it, where a Shift that the keyboard needs to type the character
// is part of the character and not a modifier: a "+" typed with Shift on a US keyboard steps as "-" does, while
// Shift with a key that types its character without it (the keypad's "+" and "-", the "-" key) stays a modifier.
// Without a keyboard to ask, the host's bits stand.
uint32_t editorModifiersOfHostKey(int character, int virtualKey, int hostModifiers, UiConnection* keyboard);

// Which keys the editor took when they went down, so that their release is answered as taken too (a host then
// gives neither half of the key to anything else).
class HostKeyState
{
public:
    void pressed(int editorKey, bool used)
    {
        if (editorKey > 0 && editorKey < kKeys)
            taken.set(static_cast<size_t>(editorKey), used);
    }
    // True when the key's press was taken; forgets it.
    bool released(int editorKey)
    {
        if (editorKey <= 0 || editorKey >= kKeys || !taken.test(static_cast<size_t>(editorKey)))
            return false;
        taken.reset(static_cast<size_t>(editorKey));
        return true;
    }

private:
    static constexpr int kKeys = 256;
    std::bitset<kKeys> taken;
};

} // namespace platform
