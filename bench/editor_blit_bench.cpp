// Cost of a full repaint's copy to the window at the largest editor size (the 760 x 464 look at GUI scale 2.5:
// 1900 x 1160 pixels, 8.8 MB), the whole buffer each time: through shared memory where the X server offers it
// (argument 1) and as a plain image through the connection (argument 0). Each copy includes the conversion of the
// RGBA buffer to the window's pixels and ends with a round trip, so the server has drawn it before the next.
//
// Needs an X server: the benchmark starts its own Xvfb (with a screen that holds the whole window) and skips with
// a message when Xvfb is not installed.

#include "platform/ui_window.h"
#include "support/xvfb_server.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{

constexpr int kWidth = 1900;
constexpr int kHeight = 1160;

void BM_FullRepaintBlit(benchmark::State& state)
{
    const bool sharedMemory = state.range(0) != 0;
    const x11_test::Xvfb& server = x11_test::Xvfb::instance("2048x1536x24");
    if (!server.ok())
    {
        state.SkipWithError(server.why().c_str());
        return;
    }
    std::unique_ptr<platform::UiConnection> connection = platform::UiConnection::openX11(nullptr, sharedMemory);
    if (!connection)
    {
        state.SkipWithError("the X server cannot be reached");
        return;
    }
    const platform::UiWindow window = connection->createDialog(0, "blit", kWidth, kHeight);
    std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(i * 7 + i / 4096);
    platform::UiRect rect;
    auto repaint = [&]() {
        connection->blit(window, rgba.data(), kWidth, kHeight, 0, 0, kWidth, kHeight, 0, 0);
        connection->flush();
        connection->getScreenRect(window, rect); // a round trip: the server has drawn the copy
    };
    repaint();
    if (sharedMemory && connection->countSharedMemoryBlits() == 0)
    {
        state.SkipWithError("the X server offers no shared memory");
        return;
    }
    for (auto _ : state)
        repaint();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rgba.size()));
    state.SetLabel(sharedMemory ? "MIT-SHM" : "XPutImage");
}

BENCHMARK(BM_FullRepaintBlit)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
