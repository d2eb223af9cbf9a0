#include "check/json.h"

namespace check {

std::string JsonText(const Json &json, int indent) {
    return json.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

Json ParseJson(const std::string &text) {
    Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    return j.is_discarded() ? Json() : j;
}

}  // namespace check
