// The data graph: curve tables, the oscilloscope and the spectrum analyser read from data blocks only within the
// sizes their parameters declare; the spectrum's level scale and log-frequency axis; the trace that only
// "DoUpdate" recomputes; the redraw rhythm; golden pictures of the three kinds of data.

#include "gui/controls/AM_View_DataGraph.h"

#include "display_test_kit.h"
#include "gui/control_test_rig.h"
#include "gui/render/AM_AGG_Context.h"
#include "support/golden_png.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// The spectrum data as the graph reads it: two 4-byte header fields, then 1024 real and 1024
// imaginary parts, 8 + 2 x 4096 = 8200 bytes. The defaults are a valid header, so assigning a
// fresh `SpectrumBlock{}` gives silence that can still be read.
struct SpectrumBlock
{
    int32_t fftSize = 2048;
    float sampleRate = 44100.0f;
    float re[1024] = {};
    float im[1024] = {};
};
// The engine hands this struct over as raw bytes, so a field added or resized here would shift
// what the graph reads; the size check stops the build first.
static_assert(sizeof(SpectrumBlock) == AM_View_DataGraph::kSpectrumBytes);

// These numbers are used both for `record` and as direct indices into `values`, so the constructor
// below has to add its parameters in this order.
enum Parameter
{
    kTable = 9,
    kScope = 10,
    kUpdate = 11,
    kSpectrum = 12,
    kBlur = 13,
};

// Block parameters read from buffers of the test; their declared sizes are set per test.
class GraphViewInterface : public rig::FakeViewInterface
{
public:
    std::vector<uint8_t> table = std::vector<uint8_t>(4096);
    uint8_t scope[512] = {};
    SpectrumBlock spectrum;
    // Makes the table read return null while its port stays connected, a different case from a
    // port with nothing on it.
    bool missingTable = false;

    GraphViewInterface()
    {
        params.push_back(rig::parameter(kTable, "Tbl", "Curve Table", k_complex, 0.0f, 4096.0f, 0));
        params.push_back(rig::parameter(kScope, "Scp", "Scope", k_complex, 0.0f, 512.0f, 0));
        params.push_back(rig::parameter(kUpdate, "Upd", "Update", k_integer, 0.0f, 1.0f, 0));
        params.push_back(rig::parameter(kSpectrum, "FFT", "Spectrum", k_complex, 0.0f, 8200.0f, 0));
        params.push_back(rig::parameter(kBlur, "Blur", "Blur", k_continuous, 0.0f, 100.0f, 0));
        // Sized only after the last parameter is added, because the tests write `values[kUpdate]`
        // and `values[kBlur]` by index without a range check.
        values.assign(params.size(), 0.0f);
    }
    // Block parameters answer with the address of the live buffer, so a test can change the data
    // after binding and the next read sees it. Plain numbers such as the update flag and the blur
    // come from `values` through the base class.
    const float* getParameterValue(int index, AM_ViewControl* caller) override
    {
        switch (index)
        {
        case kTable: return missingTable ? nullptr : reinterpret_cast<const float*>(table.data());
        case kScope: return reinterpret_cast<const float*>(scope);
        case kSpectrum: return reinterpret_cast<const float*>(&spectrum);
        default: return rig::FakeViewInterface::getParameterValue(index, caller);
        }
    }
    // Writes the header at bytes 0 and 4 and the points from byte 8, the first curve's k points
    // before the second's. The counts are not checked against `values`, which lets a test declare
    // more points than it supplies. The buffer has room for (4096 - 8) / 4 = 1022 floats.
    void setTable(int32_t curves, int32_t k, const std::vector<float>& values)
    {
        std::memcpy(table.data(), &curves, 4);
        std::memcpy(table.data() + 4, &k, 4);
        std::memcpy(table.data() + 8, values.data(), values.size() * 4);
    }
};

// A host whose offscreen contexts are real pictures.
struct GraphHost : rig::FakeHost
{
    // Takes only the size from the rectangle, cut to whole pixels. With real pixels behind the
    // trace, tests can compare its content before and after a tick.
    AM_Context* createOffscreenContext(const AM_Rect& rect) override
    {
        return new AM_AGG_Context(static_cast<int>(rect.width), static_cast<int>(rect.height));
    }
};

// A context that records lines with the red channel of their colour.
class LineContext : public RectContext
{
public:
    struct Line
    {
        float x0, y0, x1, y1, red;
    };
    std::vector<Line> lines;
    // Nothing is painted. The colour is read at the moment of the call, so each line keeps the
    // paint that was current then; the last argument is ignored.
    void drawLine(float x0, float y0, float x1, float y1, float) override
    {
        lines.push_back({x0, y0, x1, y1, getCurrentColour().getRed()});
    }
    // Counts by colour to tell the two curves apart. The tolerance is needed because 0x40 / 255 is
    // 0.251, not exactly 0.25.
    size_t linesIn(float red) const
    {
        size_t n = 0;
        for (const Line& l : lines)
            n += std::fabs(l.red - red) < 0.01f;
        return n;
    }
};

// Graphs are locals of the test bodies, so they are destroyed before the engine, host and colours
// whose addresses they are given here.
class DataGraphTest : public ::testing::Test
{
protected:
    DataGraphTest()
    {
        rig::FakeHost::install();
        host.viewInterface = &engine;
        engine.build(host.asViewMan());
    }
    ~DataGraphTest() override { rig::FakeHost::uninstall(); }

    // The default bounds leave a round 100 x 50 area once the curves' inset of 2 px per side is
    // taken off. Background and border colours stay unset, so a test that wants them sets them
    // itself.
    std::unique_ptr<AM_View_DataGraph> make(AM_Rect b = {10, 20, 104, 54})
    {
        auto graph = std::make_unique<AM_View_DataGraph>(host.asViewMan(), b);
        graph->setHost(&host.objects);
        graph->setVisible(true, 0xffffffffu, false);
        graph->setColour(&value, AM_View_DataGraph::kColourValue);
        graph->setColour(&value2, AM_View_DataGraph::kColourValue2);
        return graph;
    }
    // A block's size is declared through its parameter's `maxValue`, set before the port is
    // connected. A negative size keeps the present one, and a changed size stays in the engine's
    // record for later calls in the same test.
    void bind(AM_View_DataGraph& graph, int port, int parameter, float declaredBytes = -1.0f)
    {
        if (declaredBytes >= 0.0f)
            engine.record(parameter)->maxValue = declaredBytes;
        graph.connectPort(port, engine.record(parameter));
    }
    // A sine-like peak of the given magnitude at one bin.
    void spectrumPeak(int bin, float magnitude)
    {
        // Starting from a fresh block removes the previous peak and restores the valid header.
        engine.spectrum = SpectrumBlock{};
        engine.spectrum.re[bin] = magnitude;
    }
    // The strict comparison gives a tie to the leftmost column. `width` must not exceed the number
    // of columns the graph has computed.
    int loudestColumn(const AM_View_DataGraph& graph, int width) const
    {
        int best = 0;
        for (int c = 1; c < width; ++c)
            if (graph.getColumnLevel(c) > graph.getColumnLevel(best))
                best = c;
        return best;
    }

    GraphHost host;
    GraphViewInterface engine;
    AM_Colour background{nullptr, "background", 0x101418ffu};
    AM_Colour border{nullptr, "border", 0x808080ffu};
    AM_Colour value{nullptr, "value", 0xff8020ffu};  // red 1.0
    AM_Colour value2{nullptr, "value2", 0x40e0ffffu}; // red 0.25
};

TEST_F(DataGraphTest, NothingConnectedDrawsOnlyBackgroundAndBorder)
{
    auto graph = make();
    graph->setColour(&background, AM_View_DataGraph::kColourBackground);
    graph->setColour(&border, AM_View_DataGraph::kColourBorder);
    LineContext context;
    graph->draw(&context);
    ASSERT_EQ(context.calls.size(), 2u);
    EXPECT_EQ(context.calls[0].op, "fillRect");
    EXPECT_TRUE(sameRect(context.calls[0].rect, {10, 20, 104, 54}));
    EXPECT_EQ(context.calls[1].op, "frameRect");
    // The outline is moved in by half a pixel on each side, 10 + 0.5 and 104 - 1 = 103, which puts
    // it on pixel centres.
    EXPECT_TRUE(sameRect(context.calls[1].rect, {10.5f, 20.5f, 103, 53}));
    EXPECT_TRUE(context.lines.empty());
    graph->renderTrace();
    EXPECT_EQ(graph->getTraceContext(), nullptr);
}

TEST_F(DataGraphTest, CurvesRiseAndLieFlatWithinTheInset)
{
    // Inner area (12, 22, 100, 50): step 50 for k = 3.
    auto graph = make();
    bind(*graph, AM_View_DataGraph::kPortValue, kTable);
    engine.setTable(2, 3, {0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f});
    LineContext context;
    graph->draw(&context);
    ASSERT_EQ(context.lines.size(), 4u);
    // Three points span two steps of 100 / 2 = 50 px, and y is 72 - 50 x value: 0.5 gives 47 and
    // 1.0 gives 22. The second curve is 1.0 throughout, so it lies flat on the inset's top.
    const LineContext::Line expected[] = {
        {12, 72, 62, 47, 1.0f}, {62, 47, 112, 22, 1.0f}, {12, 22, 62, 22, 0.25f}, {62, 22, 112, 22, 0.25f}};
    for (size_t i = 0; i < 4; ++i)
    {
        const auto& got = context.lines[i];
        EXPECT_NEAR(got.x0, expected[i].x0, 1e-4f) << i;
        EXPECT_NEAR(got.y0, expected[i].y0, 1e-4f) << i;
        EXPECT_NEAR(got.x1, expected[i].x1, 1e-4f) << i;
        EXPECT_NEAR(got.y1, expected[i].y1, 1e-4f) << i;
        EXPECT_NEAR(got.red, expected[i].red, 0.01f) << i;
    }
}

TEST_F(DataGraphTest, CurveTablesAreReadOnlyWithinTheirDeclaredSize)
{
    struct Case
    {
        const char* what;
        float declared;
        int32_t curves, k;
        size_t first, second; // lines in "Value" and "Value2"
    };
    // A curve of 3 floats takes 12 bytes, so the first ends at byte 20 and the second at 32.
    // Declaring 28 bytes loses the second, declaring 16 loses both. For 0x7fffffff points the byte
    // count does not fit 32 bits and would wrap to a small negative number, which a plain size
    // comparison would let through. The real buffer stays 4096 bytes, so reading past a declared
    // size shows up as extra lines.
    const Case cases[] = {
        {"both curves fit", 8 + 6 * 4, 2, 3, 2, 2},
        {"the second curve reaches past the block", 8 + 5 * 4, 2, 3, 2, 0},
        {"the first one too", 8 + 2 * 4, 2, 3, 0, 0},
        {"more curves than two: two drawn", 4096, 7, 3, 2, 2},
        {"a count far beyond the block", 4096, 2, 0x7fffffff, 0, 0},
        {"a negative count", 4096, -2, 3, 0, 0},
        {"one point makes no line", 4096, 1, 1, 0, 0},
        {"a block too small for its header", 7, 2, 3, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto graph = make();
        bind(*graph, AM_View_DataGraph::kPortValue, kTable, c.declared);
        engine.setTable(c.curves, c.k, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
        LineContext context;
        graph->draw(&context);
        EXPECT_EQ(context.linesIn(1.0f), c.first);
        EXPECT_EQ(context.linesIn(0.25f), c.second);
    }
}

TEST_F(DataGraphTest, NoTableEndsTheDrawing)
{
    auto graph = make();
    bind(*graph, AM_View_DataGraph::kPortValue, kTable);
    bind(*graph, AM_View_DataGraph::kPortOscilloscope, kScope);
    engine.missingTable = true;
    LineContext context;
    graph->draw(&context);
    EXPECT_TRUE(context.lines.empty()); // the oscilloscope after the curves is not drawn either
}

TEST_F(DataGraphTest, OscilloscopeOfSilenceLiesOnTheBottomEdge)
{
    auto graph = make();
    bind(*graph, AM_View_DataGraph::kPortOscilloscope, kScope);
    LineContext context;
    graph->draw(&context);
    ASSERT_EQ(context.lines.size(), 511u);
    for (const auto& l : context.lines)
    {
        // The oscilloscope uses the full height, 20 + 54 = 74, while its x range keeps the 2 px
        // inset, 12 to 112. The curves are inset both ways.
        ASSERT_EQ(l.y0, 74.0f);
        ASSERT_EQ(l.y1, 74.0f);
    }
    EXPECT_NEAR(context.lines.front().x0, 12.0f, 1e-4f);
    EXPECT_NEAR(context.lines.back().x1, 112.0f, 1e-3f);

    // Full scale is the top edge; a block declared shorter than 512 bytes is not read.
    engine.scope[3] = 255;
    LineContext full;
    graph->draw(&full);
    EXPECT_NEAR(full.lines[3].y0, 20.0f, 1e-3f);
    bind(*graph, AM_View_DataGraph::kPortOscilloscope, kScope, 511);
    LineContext shortBlock;
    graph->draw(&shortBlock);
    EXPECT_TRUE(shortBlock.lines.empty());
}

TEST_F(DataGraphTest, SpectrumLevelsFromZeroDecibelsDownToSilence)
{
    struct Case
    {
        float magnitude;
        float db;
    };
    // The scale is not clipped at 0 dB. Half and double magnitude are pinned at 6.0377 dB, a
    // little more than the 6.0206 that 10 x log10(4) gives, so swapping in the exact logarithm
    // would fail here. A magnitude of 0.005 would come to about -106 dB but is expected at -120:
    // very small powers drop straight to the silence level, and so does a value that is not a
    // number.
    const Case cases[] = {{1024.0f, 0.0f}, {512.0f, -6.0377364f}, {2048.0f, 6.0377364f}, {0.0f, -120.0f},
                          {0.005f, -120.0f}, {std::nanf(""), -120.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.magnitude);
        const float scaled = c.magnitude / 1024.0f;
        EXPECT_NEAR(AM_View_DataGraph::levelOfPower(scaled * scaled), c.db, 1e-4f);
    }
    // Ten wide columns: each takes its loudest bin. Full scale everywhere is 0 dB at the top edge, silence lies
    // far below the bottom (-120 dB x -0.02 x height).
    auto graph = make({0, 0, 10, 50});
    bind(*graph, AM_View_DataGraph::kPortSpectrum, kSpectrum);
    for (float& re : engine.spectrum.re)
        re = 1024.0f;
    graph->updatePoints();
    // Ten columns and one extra first point. Coordinates are stored as x, y pairs, so the y of
    // point i is at index 2 * i + 1.
    ASSERT_EQ(graph->getPointCount(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_NEAR(graph->getPoints()[2 * i + 1], 0.0f, 1e-4f) << i;
    engine.spectrum = SpectrumBlock{};
    graph->updatePoints();
    // Point 1 lies at 2.4 x 50 = 120, well below the 50 px control: points are not clamped to the
    // bounds.
    EXPECT_NEAR(graph->getPoints()[3], 120.0f, 1e-3f);
}

TEST_F(DataGraphTest, ColumnsSpanFortyHertzToTwentyKilohertzLogarithmically)
{
    // 2048-point FFT at 44.1 kHz: a bin is 21.5 Hz. Column j shows 40 x 500^(j / 400) Hz.
    const float binsPerHz = 2048.0f / 44100.0f;
    auto graph = make({0, 0, 400, 100});
    bind(*graph, AM_View_DataGraph::kPortSpectrum, kSpectrum);
    for (const float hz : {894.0f, 100.0f, 5000.0f, 19800.0f})
    {
        SCOPED_TRACE(hz);
        const int bin = static_cast<int>(std::lround(hz * binsPerHz));
        spectrumPeak(bin, 1024.0f);
        graph->updatePoints();
        ASSERT_EQ(graph->getPointCount(), 401);
        // The expected column comes from the frequency of the rounded bin, not from `hz`. For 894
        // Hz the bin is 41.5, rounded to 42, which is 904 Hz and column 200.7, close to the middle
        // of the logarithmic axis.
        const double expected = 400.0 * std::log(bin / binsPerHz / 40.0) / std::log(500.0);
        EXPECT_NEAR(loudestColumn(*graph, 400), expected, 1.5);
    }
    // Points step one pixel per column after a first point at x = 0.
    EXPECT_EQ(graph->getPoints()[0], 0.0f);
    EXPECT_EQ(graph->getPoints()[2], 0.0f);
    // Index 800 is the x of point 400. Points 0 and 1 share x = 0, so from there on point i lies
    // at i - 1.
    EXPECT_EQ(graph->getPoints()[800], 399.0f);
}

TEST_F(DataGraphTest, SpectrumBlocksThatCannotHoldTheirLayoutGiveNoTrace)
{
    struct Case
    {
        const char* what;
        float declared;
        int32_t fftSize;
        float sampleRate;
    };
    // The not-a-number rate needs its own case because every ordered comparison with it is false,
    // so a test for `<= 0` alone would let it pass.
    const Case cases[] = {
        {"declared one byte short", 8199, 2048, 44100.0f},
        {"no sample rate", 8200, 2048, 0.0f},
        {"a negative FFT size", 8200, -2048, 44100.0f},
        {"a sample rate that is not a number", 8200, 2048, std::nanf("")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto graph = make();
        bind(*graph, AM_View_DataGraph::kPortSpectrum, kSpectrum, c.declared);
        engine.spectrum.fftSize = c.fftSize;
        engine.spectrum.sampleRate = c.sampleRate;
        graph->renderTrace();
        EXPECT_EQ(graph->getPointCount(), 0);
        EXPECT_EQ(graph->getTraceContext(), nullptr);
    }
    // A control wider than the point list is drawn over its first 1023 columns.
    engine.spectrum = SpectrumBlock{};
    // The block had to be reset first, since the last case left its sample rate unusable. 3000
    // columns would need 3001 points, more than the list holds.
    auto wide = make({0, 0, 3000, 40});
    bind(*wide, AM_View_DataGraph::kPortSpectrum, kSpectrum, 8200);
    wide->updatePoints();
    EXPECT_EQ(wide->getPointCount(), AM_View_DataGraph::kMaxPoints);
}

TEST_F(DataGraphTest, OnlyDoUpdateRecomputesTheTraceAndEveryThirdTickRedraws)
{
    auto graph = make({0, 0, 64, 32});
    bind(*graph, AM_View_DataGraph::kPortSpectrum, kSpectrum);
    bind(*graph, AM_View_DataGraph::kPortDoUpdate, kUpdate);
    spectrumPeak(20, 1024.0f);
    engine.values[kUpdate] = 1.0f;
    graph->timerTick();
    AM_Context* trace = graph->getTraceContext();
    ASSERT_NE(trace, nullptr);
    // Reads through the pointer fetched after the first tick, so the test also relies on the graph
    // keeping the same trace context over later ticks.
    auto pixels = [trace] {
        return std::vector<uint8_t>(trace->getPixels(), trace->getPixels() + trace->getWidth() * trace->getHeight() * 4);
    };
    const std::vector<uint8_t> first = pixels();

    engine.values[kUpdate] = 0.0f;
    // The data changes while the update flag is off; unchanged pixels then prove that the trace
    // was not recomputed, not merely that it came out the same.
    spectrumPeak(200, 1024.0f);
    // The countdown goes 0, -1, 1, 0, -1, ...: each tick that finds it negative reloads it and redraws.
    const size_t before = host.dirty.size();
    std::vector<size_t> redraws;
    for (int i = 0; i < 6; ++i)
    {
        graph->timerTick();
        redraws.push_back(host.dirty.size() - before);
    }
    // The first tick above left the countdown at -1. In the loop, tick 1 reloads it to 1 and
    // redraws, ticks 2 and 3 bring it to 0 and -1, and tick 4 redraws again.
    EXPECT_EQ(redraws, (std::vector<size_t>{1, 1, 1, 2, 2, 2}));
    EXPECT_EQ(pixels(), first);

    engine.values[kUpdate] = 1.0f;
    graph->timerTick();
    EXPECT_NE(pixels(), first);
}

TEST_F(DataGraphTest, BackgroundGraphicIsDrawnAtItsOwnSizeAndScaledWithTheTrace)
{
    auto graph = make({10, 20, 64, 32});
    RecordingGraphic texture(50, 20);
    graph->setGraphic(&texture, AM_View_DataGraph::kGraphicBackground);
    bind(*graph, AM_View_DataGraph::kPortBlur, kBlur);
    // The blur alone does not change how the graphic is drawn; the second half shows that a trace
    // has to exist as well.
    engine.values[kBlur] = 30.0f;
    LineContext plain;
    graph->draw(&plain); // no trace yet: the graphic over the bounds
    ASSERT_EQ(texture.draws.size(), 1u);
    EXPECT_TRUE(sameRect(texture.draws[0].rect, {10, 20, 64, 32}));

    bind(*graph, AM_View_DataGraph::kPortSpectrum, kSpectrum);
    spectrumPeak(30, 1024.0f);
    graph->renderTrace();
    ASSERT_NE(graph->getTraceContext(), nullptr);
    AM_AGG_Context context(80, 60);
    context.beginPaint();
    graph->draw(&context);
    ASSERT_EQ(texture.draws.size(), 2u);
    EXPECT_TRUE(sameRect(texture.draws[1].rect, {0, 0, 50, 20})); // into the blur picture, at its own size
}

// ---- Pictures ---------------------------------------------------------------------------------------------------

std::vector<uint8_t> picture(AM_View_DataGraph& graph, int width, int height)
{
    // The panel is painted before the graph so that pixels the graph leaves untouched have a known
    // colour in the golden picture.
    AM_AGG_Context context(width, height);
    context.beginPaint();
    AM_Colour panel(nullptr, "panel", 0x303438ffu);
    context.setPaint(&panel);
    context.fillRect({0, 0, static_cast<float>(width), static_cast<float>(height)});
    graph.draw(&context);
    context.endPaint();
    // Copied out because the context and its pixels end with this function.
    return std::vector<uint8_t>(context.getPixels(), context.getPixels() + width * height * 4);
}

TEST_F(DataGraphTest, Pictures)
{
    // Leaves a 4 px margin on all sides of the 208 x 108 picture, where anything drawn outside the
    // bounds would show.
    const AM_Rect area{4, 4, 200, 100};
    // Two curves: a rising bow and a slow wave.
    {
        auto graph = make(area);
        graph->setColour(&background, AM_View_DataGraph::kColourBackground);
        graph->setColour(&border, AM_View_DataGraph::kColourBorder);
        bind(*graph, AM_View_DataGraph::kPortValue, kTable);
        std::vector<float> v;
        for (int i = 0; i < 32; ++i)
            v.push_back(static_cast<float>(i * i) / (31.0f * 31.0f));
        for (int i = 0; i < 32; ++i)
            v.push_back(0.5f + 0.35f * std::sin(static_cast<float>(i) * 0.4f));
        engine.setTable(2, 32, v);
        const auto rgba = picture(*graph, 208, 108);
        EXPECT_EQ(golden::compare("tests/gui/controls/golden/data_graph_curves.png", rgba.data(), 208, 108), "");
    }
    // The oscilloscope: a decaying wave.
    {
        auto graph = make(area);
        graph->setColour(&background, AM_View_DataGraph::kColourBackground);
        graph->setColour(&border, AM_View_DataGraph::kColourBorder);
        bind(*graph, AM_View_DataGraph::kPortOscilloscope, kScope);
        // The swing is at most 120 around 127.5, so samples stay between 7.5 and 247.5 before
        // rounding and the cast to a byte cannot wrap.
        for (int i = 0; i < 512; ++i)
            engine.scope[i] = static_cast<uint8_t>(
                std::lround(127.5 + 120.0 * std::exp(-i / 200.0) * std::sin(static_cast<double>(i) * 0.12)));
        const auto rgba = picture(*graph, 208, 108);
        EXPECT_EQ(golden::compare("tests/gui/controls/golden/data_graph_scope.png", rgba.data(), 208, 108), "");
    }
    // The spectrum: a few partials over a falling floor, updated eight times so the trace glows.
    {
        auto graph = make(area);
        graph->setColour(&background, AM_View_DataGraph::kColourBackground);
        graph->setColour(&border, AM_View_DataGraph::kColourBorder);
        bind(*graph, AM_View_DataGraph::kPortSpectrum, kSpectrum);
        bind(*graph, AM_View_DataGraph::kPortDoUpdate, kUpdate);
        engine.values[kUpdate] = 1.0f;
        for (int update = 0; update < 8; ++update)
        {
            engine.spectrum = SpectrumBlock{};
            // Starts at 1 because bin 0 would divide by zero; that bin stays silent.
            for (int j = 1; j < 1024; ++j)
                engine.spectrum.re[j] = 40.0f / std::sqrt(static_cast<float>(j));
            // Runs after the floor because it overwrites those bins. Each partial starts at 7000 /
            // 40 = 175 times the floor and loses 5 % of its first level per update, down to 65 %
            // at the eighth. The differing passes build up in the trace.
            for (const int partial : {10, 20, 30, 41, 93, 140, 400})
                engine.spectrum.re[partial] = 700.0f * (1.0f - 0.05f * static_cast<float>(update)) * 10.0f /
                                              std::sqrt(static_cast<float>(partial));
            graph->timerTick();
        }
        const auto rgba = picture(*graph, 208, 108);
        EXPECT_EQ(golden::compare("tests/gui/controls/golden/data_graph_spectrum.png", rgba.data(), 208, 108), "");
    }
}

} // namespace
