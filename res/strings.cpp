// String table 101.
#include <map>
#include <mutex>

#include "res/dialog_resources.h"

namespace res {
namespace {
std::mutex stringMutex;
std::map<int, std::string> &Strings() {
    static std::map<int, std::string> table{{IDS_ABOUTBOX, "关于 Pyrana Demo(&A)..."}};
    return table;
}
}  // namespace

std::string LoadString(int id) {
    std::lock_guard<std::mutex> guard(stringMutex);
    auto it = Strings().find(id);
    return it == Strings().end() ? std::string() : it->second;
}

void SetString(int id, const std::string &text) {
    std::lock_guard<std::mutex> guard(stringMutex);
    Strings()[id] = text;
}

}  // namespace res
