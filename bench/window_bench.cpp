// What the window costs the drawing: one present of the frame, and one look
// at the event queue, in a real window (run it under an X server). The
// drawing loop presents at most about 60 times a second and looks at the
// queue every few milliseconds, so these two figures bound the share of the
// drawing's time that the window takes.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "platform/graphics.hpp"
#include "platform/keyboard.hpp"

namespace {

bool OpenWindow()
{
    platform::GraphicsOptions options;
    options.driver = platform::kWindowDriver.name;
    platform::RegisterBGIdriver(platform::kWindowDriver);
    platform::SetGraphicsOptions(options);
    int driver = 0, mode = 0;
    platform::InitGraph(driver, mode, "");
    return platform::GraphResult() == platform::grOk;
}

// A screen full of every colour, so that the conversion does its whole work.
void FillScreen()
{
    for (std::size_t i = 0; i < platform::screen.pixels.size(); ++i)
        platform::screen.pixels[i] = static_cast<std::uint8_t>(i * 7 % 16);
}

void Present(benchmark::State& state)
{
    FillScreen();
    for (auto _ : state)
        platform::ActiveBackend()->Present(platform::screen);
}

void LookAtEvents(benchmark::State& state)
{
    for (auto _ : state)
        platform::ActiveBackend()->PumpEvents(0);
}

}  // namespace

int main(int argc, char** argv)
{
    if (!OpenWindow()) {
        std::fprintf(stderr, "window_bench: no window (%s); run it under an X server\n",
                     platform::GraphErrorMsg().c_str());
        return 1;
    }
    benchmark::RegisterBenchmark("window/present", Present)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    benchmark::RegisterBenchmark("window/look_at_events", LookAtEvents)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::CloseGraph(platform::Keep::Nothing);
    return 0;
}
