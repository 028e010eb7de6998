#pragma once
// Process-wide objects are made while the library loads. A forked child has one thread, the one that forked: an
// object another thread of the parent was making for the first time at the fork stays half made in the child for
// ever, and the child's first use of it (a function-local static waits in __cxa_guard_acquire) would wait for ever.
// So every function-local static of the library is made by a constructor function of its own file, inside the dlopen
// that loads the library (or before main in a program that links the layers), before any thread of the host can
// reach it; a fork can then land inside no first making but that of the load itself.
//
// Usage, in the file that holds the statics (a file the library does not link makes nothing, and needs nothing):
//     [[gnu::constructor(platform::kMadeAtLoadFiles)]] void makeAtLoad() { registry(); pendingTags(); }
//
// Order: static objects are destroyed in the reverse order of their making, and an object of a higher layer may use
// those of the layers below it until it is gone, so the lower layers make theirs first (a lower priority runs
// first). Within a layer, the objects a destructor uses are made before the object of that destructor (by its
// constructor, earlier in the same function, or at the layer's order plus one, as the kept saves' list, which uses
// the rest of its layer until it goes). All of these run before the namespace-scope objects of the library that have
// a dynamic initialiser (the debug log's fork handlers, the notice queue's): a making here must not need them. A
// making here neither starts a thread, nor touches files, nor waits for anything.
//
// An object with a constant initialiser and no destructor to run (a lock, a plain pointer, an array of numbers)
// needs no making; one that must outlive every static object (a control may reach it from an exit-time destructor)
// is made in static storage and never destroyed.
//
// tests/AM_VST3/vst3_fork_first_open_test.cpp reads the library's symbol table and checks that no function-local
// static is left to make once dlopen returns.

namespace platform
{

inline constexpr int kMadeAtLoadPlatform = 1100;
inline constexpr int kMadeAtLoadFoundation = 1200;
inline constexpr int kMadeAtLoadFiles = 1300;
inline constexpr int kMadeAtLoadFrame = 1400;
inline constexpr int kMadeAtLoadProduct = 1500;
inline constexpr int kMadeAtLoadGui = 1600;
inline constexpr int kMadeAtLoadGuiRender = 1700;
inline constexpr int kMadeAtLoadGuiControls = 1800;
inline constexpr int kMadeAtLoadHostFormats = 1900;

} // namespace platform
