// The checker's JSON: nlohmann::json (Debian's nlohmann-json3-dev, header
// only, the same for the Linux and the Windows builds), keys kept in the
// order they were written so the file reads like the report.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace check {

using Json = nlohmann::ordered_json;

// The document as text. Texts a library gave (which need not be UTF-8) are
// written with U+FFFD for what is not, instead of failing the whole file;
// NaN and infinite numbers, which JSON cannot hold, are written as null.
std::string JsonText(const Json &json, int indent = -1);

// Parses text from our own child; a damaged document gives a null value.
Json ParseJson(const std::string &text);

}  // namespace check
