// The tool's own cost: drawing, BMP output, a preview pass and the third
// capture press, with in-process libraries that do no work, so what is left
// is the tool itself.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QLineEdit>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench/no_work_libraries.h"
#include "components/entry_tables.h"
#include "imaging/gray_image.h"
#include "platform/edit_control.h"
#include "platform/gray_pane.h"
#include "platform/gray_resample.h"
#include "workflow/actions.h"
#include "workflow/main_dialog.h"

namespace {

using bench_support::BindNoWorkLibraries;
using bench_support::Gradient;
using bench_support::passesLeft;

// A dialog made of the real panes and edit control, without the rest.
class PaneDialog : public workflow::MainDialog {
public:
    PaneDialog() {
        edit_.Attach(&lineEdit_);
        for (auto *p : {&preview_, &shot_[0], &shot_[1], &shot_[2]}) p->show();
        preview_.resize(310, 392);
        for (auto &s : shot_) s.resize(178, 230);
        QApplication::processEvents();
    }
    workflow::FormTexts &Form() override { return form_; }
    bool UpdateData(bool) override { return true; }
    platform::Window *GetPane(int id) override {
        switch (id) {
        case workflow::IDC_PREVIEW_PANE: return &preview_;
        case workflow::IDC_SHOT1_PANE: return &shot_[0];
        case workflow::IDC_SHOT2_PANE: return &shot_[1];
        case workflow::IDC_SHOT3_PANE: return &shot_[2];
        default: return nullptr;
        }
    }
    platform::EditControl &PreviewQualityEdit() override { return edit_; }
    int MessageBox(const std::string &) override { return 1; }

    platform::GrayPane preview_;
    platform::GrayPane shot_[3];

private:
    workflow::FormTexts form_;
    QLineEdit lineEdit_;
    platform::LineEditControl edit_;
};

void BM_ShowGrayImagePlusPaint(benchmark::State &state) {
    platform::GrayPane pane;
    pane.resize(310, 392);
    pane.show();
    QApplication::processEvents();
    auto img = Gradient();
    for (auto _ : state) {
        img[0]++;
        imaging::ShowGrayImage(&pane, img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 1);
        QApplication::processEvents();
        pane.repaint();
    }
    state.counters["painted"] = static_cast<double>(pane.FramesPainted());
}
BENCHMARK(BM_ShowGrayImagePlusPaint)->Unit(benchmark::kMicrosecond);

// What the pane's paint is made of, side by side: the frame resized to the
// preview pane's pixels by Qt's smooth scaling (four channels, as the frame
// used to be kept) and by the pane's one-channel resize, and the 1:1 draw
// of the result onto a widget-sized surface.
void BM_PaneResize(benchmark::State &state, int how) {
    const auto img = Gradient();
    QImage gray(img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, IMAGE_WIDTH, QImage::Format_Grayscale8);
    const QImage rgb = gray.convertToFormat(QImage::Format_RGB32);
    const QSize to(308, 390);
    platform::GrayResampler resampler;
    QImage out(to, QImage::Format_RGB32);
    for (auto _ : state) {
        if (how == 0) {
            benchmark::DoNotOptimize(rgb.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        } else {
            resampler.ResizeToRgb32(gray.constBits(), IMAGE_WIDTH, IMAGE_HEIGHT, IMAGE_WIDTH,
                                    reinterpret_cast<std::uint32_t *>(out.bits()), to.width(), to.height(),
                                    out.bytesPerLine());
            benchmark::DoNotOptimize(out.constBits());
        }
    }
}
BENCHMARK_CAPTURE(BM_PaneResize, qt_smooth_rgb32, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PaneResize, gray_resampler, 1)->Unit(benchmark::kMicrosecond);

void BM_PaneDraw1to1(benchmark::State &state, QImage::Format format) {
    QImage surface(310, 392, QImage::Format_RGB32);
    const QImage picture = QImage(308, 390, QImage::Format_Grayscale8).convertToFormat(format);
    for (auto _ : state) {
        QPainter p(&surface);
        p.drawImage(1, 1, picture);
    }
}
BENCHMARK_CAPTURE(BM_PaneDraw1to1, gray8, QImage::Format_Grayscale8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PaneDraw1to1, rgb32, QImage::Format_RGB32)->Unit(benchmark::kMicrosecond);

// A device thread delivering 1000 frames/s for one second while the GUI
// thread paints at its own pace: how many frames were coalesced away.
void BM_CoalescingAt1000FramesPerSecond(benchmark::State &state) {
    const auto img = Gradient();
    for (auto _ : state) {
        platform::GrayPane pane;
        pane.resize(310, 392);
        pane.show();
        QApplication::processEvents();
        std::atomic<bool> done{false};
        std::thread device([&] {
            auto next = std::chrono::steady_clock::now();
            for (int i = 0; i < 1000; ++i) {
                imaging::ShowGrayImage(&pane, img.data(), IMAGE_WIDTH, IMAGE_HEIGHT, 1);
                next += std::chrono::milliseconds(1);
                std::this_thread::sleep_until(next);
            }
            done = true;
        });
        while (!done.load()) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));  // a 60 Hz GUI
        }
        device.join();
        QApplication::processEvents();
        state.counters["received"] = static_cast<double>(pane.FramesReceived());
        state.counters["dropped"] = static_cast<double>(pane.FramesDropped());
        state.counters["painted"] = static_cast<double>(pane.FramesPainted());
    }
}
BENCHMARK(BM_CoalescingAt1000FramesPerSecond)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_WriteGrayBmp(benchmark::State &state) {
    const auto img = Gradient();
    const auto path = (std::filesystem::temp_directory_path() / "bench_finger.bmp").string();
    for (auto _ : state) benchmark::DoNotOptimize(imaging::WriteGrayBmp(path, img.data(), IMAGE_WIDTH, IMAGE_HEIGHT));
    std::filesystem::remove(path);
}
BENCHMARK(BM_WriteGrayBmp)->Unit(benchmark::kMicrosecond);

// Everything a preview pass costs the tool (locking, formatting, the text
// and the frame handed to the GUI thread), per pass.
void BM_PreviewPassToolOverhead(benchmark::State &state) {
    PaneDialog dialog;
    workflow::testState.Reset();
    workflow::testState.mainDialog = &dialog;
    BindNoWorkLibraries();
    for (auto _ : state) {
        passesLeft = 1000;
        workflow::PreviewWorker(nullptr);
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.counters["per_pass_us"] = benchmark::Counter(static_cast<double>(state.iterations()) * 1000,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    workflow::testState.mainDialog = nullptr;
}
BENCHMARK(BM_PreviewPassToolOverhead)->Unit(benchmark::kMillisecond);

// The third press with libraries that do no work: the tool's share of it.
void BM_ThirdPressToolCode(benchmark::State &state) {
    PaneDialog dialog;
    workflow::testState.Reset();
    workflow::testState.mainDialog = &dialog;
    workflow::testState.initialised = 1;
    BindNoWorkLibraries();
    passesLeft = 1L << 40;
    for (auto _ : state) {
        state.PauseTiming();
        workflow::testState.shotCount = 2;
        state.ResumeTiming();
        workflow::ThreeShotTest();
        state.PauseTiming();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    workflow::testState.mainDialog = nullptr;
}
BENCHMARK(BM_ThirdPressToolCode)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
