// A black-framed picture pane. It keeps the latest frame drawn into it and
// paints it stretched over the destination rectangle with smooth scaling.
// StretchDIBits may come from any thread: the frame is copied, and at most
// one repaint is pending at any time, so a fast device never builds a queue;
// frames replaced before they were painted are counted as dropped.
#pragma once

#include <QFrame>
#include <QImage>

#include <atomic>
#include <mutex>

#include "platform/gray_resample.h"
#include "platform/window.h"

namespace platform {

class GrayPane : public QFrame, public Window {
    Q_OBJECT
public:
    explicit GrayPane(QWidget *parent = nullptr);

    Rect GetClientRect() const override;
    void SetStretchBltMode(int mode) override;
    void StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                       int srcHeight, const void *bits, const BitmapInfo256 &info) override;

    // The picture as it stands (test and screenshot use); null when nothing was drawn.
    QImage Frame() const;
    long long FramesReceived() const { return received_.load(); }
    long long FramesDropped() const { return dropped_.load(); }
    long long FramesPainted() const { return painted_.load(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    mutable std::mutex mutex_;
    // Top-down: one byte of gray per pixel when the palette is gray (always,
    // from ShowGrayImage), else the palette's colours.
    QImage frame_;
    QRect destination_;   // in client coordinates
    QImage scaled_;       // cache of frame_ scaled to destination_, made once per frame
    GrayResampler resampler_;  // GUI thread only
    bool updatePending_ = false;
    bool fresh_ = false;  // a frame arrived since the last paint
    std::atomic<int> clientWidth_{0};
    std::atomic<int> clientHeight_{0};
    std::atomic<long long> received_{0};
    std::atomic<long long> dropped_{0};
    std::atomic<long long> painted_{0};
};

}  // namespace platform
