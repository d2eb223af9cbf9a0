// Every check, in the order they run.
#include "check/groups.h"

namespace check {

const std::vector<CheckInfo> &AllChecks() {
    static const std::vector<CheckInfo> all = [] {
        std::vector<CheckInfo> v;
        for (const auto *group : {&LoadingChecks(), &CaptureChecks(), &AlgorithmChecks(), &ThreadChecks(), &AccuracyChecks()})
            v.insert(v.end(), group->begin(), group->end());
        return v;
    }();
    return all;
}

}  // namespace check
