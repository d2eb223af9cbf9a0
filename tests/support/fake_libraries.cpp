#include "tests/support/fake_libraries.h"

#include <chrono>
#include <thread>

namespace testing_support {

void FakeLibraries::InitialiseAndWaitForPasses(int passes) {
    workflow::DeviceInitialisation();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fake().Count("LIVESCAN_EndCapture") < passes && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace testing_support
