// pyrana-check's command line.
#pragma once

#include <string>
#include <vector>

namespace check {

struct Options {
    // Library files as given, made absolute; empty: the tool's own search.
    std::string capture;
    std::string algorithm;
    bool testCapture = true;
    bool testAlgorithm = true;
    std::string images;
    int dpi = 500;  // the images' resolution; resampled to the sensor's 500 dpi
    int frames = 250;
    std::string report;
    std::string json;
    std::vector<std::string> only;  // groups or check names
    double callLimitSeconds = 10;   // a call that takes longer is a hang
    bool interactive = false;
    // Hidden: the child's side.
    std::string runCheck;
    int traceFd = -1;
    // Our own algorithm library, the accuracy group's yardstick.
    std::string reference;
    // The parent's rendered finger images (a temporary file).
    std::string material;
};

// Parses argv; on a usage error returns false with a message. `help` is set
// for --help.
bool ParseOptions(int argc, char **argv, Options &options, std::string &error, bool &help);
// The arguments that give a child the same options (without --run-check).
std::vector<std::string> ChildArguments(const Options &options);
const char *UsageText();

}  // namespace check
