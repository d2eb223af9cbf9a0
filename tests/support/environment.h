// Setting and clearing the process's environment the same way on POSIX and
// Windows (where an empty value removes the variable).
#pragma once

#include <cstdlib>

namespace testing_support {

inline void SetEnv(const char *name, const char *value) {
#if defined(_WIN32)
    ::_putenv_s(name, value);
#else
    ::setenv(name, value, 1);
#endif
}

inline void UnsetEnv(const char *name) {
#if defined(_WIN32)
    ::_putenv_s(name, "");
#else
    ::unsetenv(name);
#endif
}

}  // namespace testing_support
