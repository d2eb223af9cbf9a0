#include <cstring>
#include <vector>

#include "components/entry_tables.h"
#include "imaging/gray_image.h"
#include "platform/file.h"
#include "workflow/actions.h"
#include "workflow/main_dialog.h"

namespace workflow {

void SavedDataExport() {
    MainDialog *dialog = testState.mainDialog;

    // The file's bytes, then the guard: zero bytes and an end-of-image
    // marker, so a decoder that is given no length cannot run past the buffer.
    std::vector<std::uint8_t> data;
    std::size_t length = 0;
    std::string error;
    switch (platform::ReadWholeFile(platform::DrivePath(kExportInput), data, length, kExportGuardZeros + 2, error)) {
    case platform::ReadResult::Ok:
        break;
    case platform::ReadResult::CannotOpen:
    case platform::ReadResult::ShortRead:
        return;  // missing, held by another program, not a file, or read short: nothing to say
    case platform::ReadResult::SystemError:
        if (dialog) dialog->MessageBox(error);
        return;
    }
    data[length + kExportGuardZeros] = 0xFF;
    data[length + kExportGuardZeros + 1] = 0xA1;

    // Cleared, so that whatever a library leaves unwritten is never old heap bytes.
    std::vector<std::uint8_t> image(DECOMPRESS_EXPORT_BYTES, 0);
    char text[ALGORITHM_TEXT_BYTES] = {};
    const int r = components::algorithmLibrary.FP_Decompress(data.data(), image.data(), text);

    if (dialog) dialog->MessageBox(std::to_string(r));
    // The code is shown whatever it is, but only a decoded image becomes the
    // picture: a failed decompression left nothing worth writing, and writing
    // it would replace the operator's good finger.bmp with it.
    if (r != 1) return;
    imaging::WriteGrayBmp(platform::DrivePath(kExportOutput), image.data(), IMAGE_WIDTH, IMAGE_HEIGHT);
}

}  // namespace workflow
