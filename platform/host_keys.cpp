/*
 * Translates host key events by table and arithmetic, keeping no state between calls.
 * editorKeyOfVirtualKey answers 0 for a key it has no editor code for, and both editorKeyOfHostKey
 * and the modifier function that takes a keyboard then turn to the character instead.
 */
#include "platform/host_keys.h"

namespace platform
{

namespace
{

int editorKeyOfVirtualKey(int virtualKey, bool deleteIsBackspace)
{
    // Virtual key 225 gives 97, 'a'; from 256 on the result would leave ASCII, so it is 0.
    if (virtualKey >= 128)
        return virtualKey - 128 < 128 ? virtualKey - 128 : 0;
    if (virtualKey >= 24 && virtualKey <= 33)
        return '0' + (virtualKey - 24);
    switch (virtualKey)
    {
    case 1: return 8;
    case 2: return 9;
    case 4:
    case 19: return 13;
    case 6: return 27;
    case 7: return ' ';
    case 11: return 28;
    case 12: return 30;
    case 13: return 29;
    case 14: return 31;
    case 22: return deleteIsBackspace ? 8 : 0;
    case 35: return '+';
    case 37: return '-';
    case 38: return '.';
    case 40: return 'g';
    case 41: return 'c';
    case 42: return 's';
    case 43: return 'i';
    case 44: return 'h';
    default: return 0;
    }
}

} // namespace

int editorKeyOfHostKey(int character, int virtualKey, bool deleteIsBackspace)
{
    if (const int key = editorKeyOfVirtualKey(virtualKey, deleteIsBackspace))
        return key;
    return character >= 0x20 && character < 0x7f ? character : 0;
}

uint32_t editorModifiersOfHostKey(int hostModifiers)
{
    uint32_t flags = 0;
    if (hostModifiers & 1)
        flags |= 0x1;
    if (hostModifiers & 2)
        flags |= 0x8;
    // Command and control share one editor bit, so 4, 8 and both together give 0x4.
    if (hostModifiers & (4 | 8))
        flags |= 0x4;
    return flags;
}

uint32_t editorModifiersOfHostKey(int character, int virtualKey, int hostModifiers, UiConnection* keyboard)
{
    uint32_t flags = editorModifiersOfHostKey(hostModifiers);
    if (!(flags & 0x1) || !keyboard)
        return flags;
    // A key a virtual key below 128 names (the keypad's "+") is the key itself: Shift with it is held on its own.
    // From 128 up the virtual key carries a character.
    const int named = editorKeyOfVirtualKey(virtualKey, false);
    if (named != 0 && virtualKey < 128)
        return flags;
    // A '+' with virtual key 0 is judged by its character, one with virtual key 171 by 171 - 128 =
    // 43.
    const int typed = named != 0 ? named : character;
    if (typed > 0 && keyboard->typedOnlyWithShift(static_cast<char32_t>(typed)))
        flags &= ~uint32_t{0x1};
    return flags;
}

} // namespace platform
