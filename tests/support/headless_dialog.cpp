#include "tests/support/headless_dialog.h"

#include <algorithm>
#include <cstring>

namespace testing_support {

void RecordingPane::StretchDIBits(int xDest, int yDest, int destWidth, int destHeight, int, int, int, int,
                                  const void *bits, const platform::BitmapInfo256 &info) {
    const int w = info.bmiHeader.biWidth;
    const int h = info.bmiHeader.biHeight;
    const int stride = ((w + 3) / 4) * 4;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(w) * h);
    const auto *block = static_cast<const std::uint8_t *>(bits);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            image[static_cast<std::size_t>(r) * w + c] =
                info.bmiColors[block[static_cast<std::size_t>(h - 1 - r) * stride + c]].rgbGreen;
    std::lock_guard<std::mutex> guard(mutex_);
    last_ = std::move(image);
    dest_ = platform::Rect{xDest, yDest, xDest + destWidth, yDest + destHeight};
    ++frames_;
}

std::vector<std::uint8_t> RecordingPane::LastImage() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return last_;
}
int RecordingPane::Frames() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return frames_;
}
platform::Rect RecordingPane::LastDestination() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return dest_;
}

void RecordingEdit::HideCaret() {
    std::lock_guard<std::mutex> guard(mutex_);
    ops_.push_back("HideCaret");
}
void RecordingEdit::SetWindowText(const std::string &text) {
    std::lock_guard<std::mutex> guard(mutex_);
    text_ = text;
    ops_.push_back("SetWindowText:" + text);
}
int RecordingEdit::GetLineCount() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return 1 + static_cast<int>(std::count(text_.begin(), text_.end(), '\n'));
}
void RecordingEdit::LineScroll(int characters, int lines) {
    std::lock_guard<std::mutex> guard(mutex_);
    ops_.push_back("LineScroll:" + std::to_string(characters) + "," + std::to_string(lines));
}
std::string RecordingEdit::GetWindowText() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return text_;
}
std::vector<std::string> RecordingEdit::Operations() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return ops_;
}

HeadlessDialog::HeadlessDialog() {
    panes_.emplace(std::piecewise_construct, std::forward_as_tuple(workflow::IDC_PREVIEW_PANE), std::forward_as_tuple(308, 390));
    for (int id : {workflow::IDC_SHOT1_PANE, workflow::IDC_SHOT2_PANE, workflow::IDC_SHOT3_PANE})
        panes_.emplace(std::piecewise_construct, std::forward_as_tuple(id), std::forward_as_tuple(176, 228));
    for (int id = workflow::IDC_STATUS; id <= workflow::IDC_COMPRESSION_QUALITY_LIMIT; ++id) controls[id];
}

bool HeadlessDialog::UpdateData(bool saveAndValidate) {
    using namespace workflow;
    std::pair<int, std::string *> fields[] = {
        {IDC_STATUS, &form_.status},
        {IDC_SHOT1_TEXT, &form_.shotText[0]},
        {IDC_SHOT2_TEXT, &form_.shotText[1]},
        {IDC_SHOT3_TEXT, &form_.shotText[2]},
        {IDC_IMAGE_QUALITY_LIMIT, &form_.imageQualityLimit},
        {IDC_MATCH_QUALITY_LIMIT, &form_.matchQualityLimit},
        {IDC_COMPRESSION_QUALITY_LIMIT, &form_.compressionQualityLimit}};
    for (auto &[id, field] : fields) {
        if (saveAndValidate)
            *field = controls[id];
        else
            controls[id] = *field;
    }
    if (!saveAndValidate) refreshes.push_back({form_.shotText[0], form_.shotText[1], form_.shotText[2]});
    return true;
}

platform::Window *HeadlessDialog::GetPane(int id) {
    auto it = panes_.find(id);
    return it == panes_.end() ? nullptr : &it->second;
}

int HeadlessDialog::MessageBox(const std::string &text) {
    messages.push_back(text);
    if (onMessageBox) onMessageBox(text);
    return 1;
}

}  // namespace testing_support
