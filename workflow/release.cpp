#include "components/entry_tables.h"
#include "platform/worker_thread.h"
#include "workflow/actions.h"
#include "workflow/test_state.h"

namespace workflow {

void ReleaseComponents(bool graceWait) {
    TestState &s = testState;
    if (s.released) return;
    s.released = true;

    // From here on no worker touches the dialog, which may be gone long
    // before a hung device call returns.
    s.mainDialog.Cut();
    s.stopRequest.store(1);
    if (graceWait) platform::Sleep(kReleaseGrace);
    // The grace wait alone never decides: unloading code a worker is still
    // running would crash it, so wait for it to leave.
    const bool workerGone = StopPreviewWorker(kWorkerExitLimit);

    components::algorithmLibrary.FP_End();
    components::captureLibrary.LIVESCAN_Close();
    if (workerGone) components::UnloadComponents();
}

}  // namespace workflow
