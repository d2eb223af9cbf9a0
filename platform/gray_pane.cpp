/*
 * Converts 8-bit palette bitmaps passed to StretchDIBits, from any thread, into a top-down image
 * held under the mutex. The GUI thread then scales and draws that image in paintEvent.
 * StretchDIBits copies only the requested source rectangle, replaces the held frame, and queues a
 * repaint unless one is already pending. paintEvent scales each frame to the destination size
 * once, caches the result, and draws it outside the lock. resizeEvent writes the client size into
 * atomics so GetClientRect can be read off the GUI thread.
 */
#include "platform/gray_pane.h"

#include <QMetaObject>
#include <QPainter>
#include <QResizeEvent>

#include <cstring>

namespace platform {

GrayPane::GrayPane(QWidget *parent) : QFrame(parent) {
    // The black frame of a SS_BLACKFRAME static: one black line around it.
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
}

// Only the size is filled in, from the atomics resizeEvent writes; it is the area inside the
// one-pixel frame line.
Rect GrayPane::GetClientRect() const {
    Rect r;
    r.right = clientWidth_.load();
    r.bottom = clientHeight_.load();
    return r;
}

// Does nothing: paintEvent always scales smoothly, whatever mode the caller asks for.
void GrayPane::SetStretchBltMode(int) {}

void GrayPane::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    const QRect c = contentsRect();
    clientWidth_.store(c.width());
    clientHeight_.store(c.height());
}

void GrayPane::StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                             int srcWidth, int srcHeight, const void *bits, const BitmapInfo256 &info) {
    const BitmapInfoHeader &h = info.bmiHeader;
    // Only uncompressed 8-bit bitmaps with non-empty source and destination sizes are drawn;
    // anything else is ignored and the frame already held stays on screen.
    if (bits == nullptr || h.biBitCount != 8 || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 ||
        srcWidth <= 0 || srcHeight <= 0 || destWidth <= 0 || destHeight <= 0)
        return;
    const int width = h.biWidth;
    const int height = h.biHeight > 0 ? h.biHeight : -h.biHeight;
    // DIB rows are padded to a multiple of four bytes: a width of 641 gives a stride of 644.
    const int stride = ((width + 3) / 4) * 4;
    // The source rectangle is clipped to the bitmap, so a request reaching past its edge copies
    // only the part that exists, and one lying wholly outside draws nothing.
    const QRect source = QRect(xSrc, ySrc, srcWidth, srcHeight).intersected(QRect(0, 0, width, height));
    if (source.isEmpty()) return;

    // Palette lookup into a top-down image; rows of a positive-height DIB run
    // bottom-up. A gray palette keeps one byte per pixel: a quarter of the
    // copy, and what the smooth resize below works on.
    const PaletteGrays palette = ReadPaletteGrays(info);
    const bool gray = palette.gray, identity = palette.identity;
    QImage image(source.width(), source.height(), gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    const auto *block = static_cast<const std::uint8_t *>(bits);
    std::uint8_t levels[256];
    // Gray levels come from the red channel, which in a gray palette equals green and blue.
    for (int i = 0; i < 256; ++i) levels[i] = info.bmiColors[i].rgbRed;
    for (int y = 0; y < source.height(); ++y) {
        const int imageRow = source.top() + y;
        // With biHeight 480, image row 0 reads block row 479; a negative height reads rows in
        // order.
        const int blockRow = h.biHeight > 0 ? height - 1 - imageRow : imageRow;
        const std::uint8_t *in = block + static_cast<std::size_t>(blockRow) * stride + source.left();
        // An identity palette maps each byte to itself, so the row is copied unchanged.
        if (identity) {
            std::memcpy(image.scanLine(y), in, static_cast<std::size_t>(source.width()));
        } else if (gray) {
            std::uint8_t *out = image.scanLine(y);
            for (int x = 0; x < source.width(); ++x) out[x] = levels[in[x]];
        } else {
            auto *out = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < source.width(); ++x) {
                const RgbQuad &q = info.bmiColors[in[x]];
                out[x] = qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
            }
        }
    }

    ++received_;
    bool post = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // fresh_ is still set when the previous frame was never painted, so that frame counts as
        // dropped.
        if (fresh_) ++dropped_;
        frame_ = std::move(image);
        destination_ = QRect(xDest, yDest, destWidth, destHeight);
        // Clearing the cache makes the next paint scale this frame.
        scaled_ = QImage();
        fresh_ = true;
        // Only the first frame after a repaint posts one; later frames just replace frame_ and are
        // drawn by that same pending repaint.
        if (!updatePending_) {
            updatePending_ = true;
            post = true;
        }
    }
    if (post) {
        // Queued to the pane's own (GUI) thread; dropped by Qt if the pane is
        // gone by then.
        QMetaObject::invokeMethod(
            this,
            [this] {
                {
                    std::lock_guard<std::mutex> guard(mutex_);
                    // Cleared before update() so that a frame arriving from here on posts its own
                    // repaint.
                    updatePending_ = false;
                }
                update();
            },
            Qt::QueuedConnection);
    }
}

QImage GrayPane::Frame() const {
    std::lock_guard<std::mutex> guard(mutex_);
    // Gray frames are converted so callers always get 32-bit pixels.
    return frame_.isNull() ? frame_ : frame_.convertToFormat(QImage::Format_RGB32);
}

void GrayPane::paintEvent(QPaintEvent *event) {
    QFrame::paintEvent(event);
    QImage scaled;
    QRect dest;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (frame_.isNull()) return;
        dest = destination_;
        // Rebuilt only after a new frame (StretchDIBits nulls the cache) or when the destination
        // size changed.
        if (scaled_.isNull() || scaled_.size() != dest.size()) {
            if (frame_.format() != QImage::Format_Grayscale8 || frame_.size() == dest.size()) {
                scaled_ = frame_.size() == dest.size()
                              ? frame_
                              : frame_.scaled(dest.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            } else {
                // Qt's smooth scaling works on four channels; one channel is
                // cheaper and gives the same smooth picture.
                // Written as 32-bit pixels: drawn onto the window's 32-bit
                // surface 1:1 that is a plain copy.
                scaled_ = QImage(dest.size(), QImage::Format_RGB32);
                resampler_.ResizeToRgb32(frame_.constBits(), frame_.width(), frame_.height(), frame_.bytesPerLine(),
                                         reinterpret_cast<std::uint32_t *>(scaled_.bits()), dest.width(),
                                         dest.height(), scaled_.bytesPerLine());
            }
        }
        // QImage copies share their pixels, so this is cheap and lets the drawing below run
        // without the mutex while StretchDIBits may replace scaled_.
        scaled = scaled_;
        fresh_ = false;
    }
    QPainter painter(this);
    const QRect c = contentsRect();
    painter.setClipRect(c);
    // destination_ is relative to the client area, which begins inside the frame line; hence the
    // offset by the contents corner, and the clip that keeps the frame itself unpainted.
    painter.drawImage(dest.translated(c.topLeft()), scaled);
    ++painted_;
}

}  // namespace platform
