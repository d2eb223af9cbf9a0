// Fixture: the fake libraries bound from their folder, a fresh test state
// and a headless main dialog.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "components/entry_tables.h"
#include "platform/module.h"
#include "tests/fakes/fake_control.h"
#include "tests/support/headless_dialog.h"
#include "workflow/actions.h"
#include "workflow/test_state.h"

namespace testing_support {

inline std::string FakesFolder(const char *variant) { return std::string(PYRANA_FAKES_DIR) + "/" + variant; }

class FakeLibraries : public ::testing::Test {
protected:
    void SetUp() override { Bind("complete"); }
    void TearDown() override {
        workflow::ReleaseComponents(false);
        platform::SetModuleDirectory("");
    }

    void Bind(const char *variant) {
        fakes::TheControl().Reset();
        fakes::TheControl().lockHeld = [] { return workflow::testState.deviceLock.HoldNumber(); };
        workflow::testState.Reset();
        workflow::testState.mainDialog = &dialog;
        platform::SetModuleDirectory(FakesFolder(variant));
        components::BindComponents();
        startsBefore = workflow::testState.previewThread.StartCount();
    }

    // Preview workers started since the fixture bound the fakes (the thread
    // object lives as long as the process and counts every test's workers).
    int WorkersStarted() const { return workflow::testState.previewThread.StartCount() - startsBefore; }
    int startsBefore = 0;

    fakes::Control &fake() { return fakes::TheControl(); }
    workflow::TestState &state() { return workflow::testState; }

    // Runs initialisation and waits until the worker has made `passes` passes.
    void InitialiseAndWaitForPasses(int passes);

    HeadlessDialog dialog;
};

}  // namespace testing_support
