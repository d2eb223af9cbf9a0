/*
 * Keeps text as UTF-8 inside the program. ValidUtf8 copies well-formed sequences and replaces each
 * byte that cannot start one with U+FFFD. On Windows, Widen and Narrow convert through the UTF-8
 * code page, so opening files, building paths and reading system error texts all go through the
 * UTF-16 API. On other platforms the UTF-8 bytes go to fopen and std::filesystem as they are.
 */
#include "check/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace check {

std::string ValidUtf8(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        std::size_t len = 0;
        // E0, ED, F0 and F4 narrow the second byte's range to reject overlong forms and code
        // points past U+10FFFF.
        unsigned lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;  // no UTF-16 surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        // A sequence cut off by the end fails here. A trailing "\xE2\x82" gives two U+FFFD: E2
        // needs three bytes, and 82 can't start a sequence.
        bool ok = len > 0 && i + len <= n;
        for (std::size_t k = 1; ok && k < len; ++k) {
            const unsigned b = p[i + k];
            ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        }
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a valid sequence right after a bad lead byte is still
            // kept.
            ++i;
        }
    }
    return out;
}

#ifdef _WIN32
std::wstring Widen(const std::string &utf8) {
    if (utf8.empty()) return {};
    // The first call, with no buffer, returns the UTF-16 length. The second call fills a string of
    // exactly that size.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

std::string Narrow(const std::wstring &utf16) {
    if (utf16.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), s.data(), n, nullptr, nullptr);
    return s;
}

std::string SystemMessage(unsigned long code) {
    wchar_t *message = nullptr;
    // ALLOCATE_BUFFER makes the system store its own buffer's pointer in message, hence the cast
    // of its address and the LocalFree below.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   reinterpret_cast<wchar_t *>(&message), 0, nullptr);
    std::string text = message ? Narrow(message) : "error " + std::to_string(code);
    if (message) LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

std::FILE *OpenFile(const std::string &file, const char *mode) {
    // _wfopen takes the mode as a wide string as well.
    return _wfopen(Widen(file).c_str(), Widen(mode).c_str());
}

std::filesystem::path PathOf(const std::string &utf8) { return std::filesystem::path(Widen(utf8)); }
std::string Utf8Of(const std::filesystem::path &path) { return Narrow(path.wstring()); }
#else
std::filesystem::path PathOf(const std::string &utf8) { return std::filesystem::path(utf8); }
std::string Utf8Of(const std::filesystem::path &path) { return path.string(); }
std::FILE *OpenFile(const std::string &file, const char *mode) { return std::fopen(file.c_str(), mode); }
#endif

}  // namespace check
