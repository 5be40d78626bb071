#pragma once

// Included ahead of the unit tests built for Windows: the few POSIX calls they make that MinGW's C library
// lacks, made of its own.
#include <direct.h>
#include <stdlib.h>
#include <string.h>

// _putenv_s changes the process's environment, where SDL reads it, as well as the C library's.
inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name)) return 0;
    return _putenv_s(name, value);
}

// An empty value removes the variable.
inline int unsetenv(const char* name) {
    return _putenv_s(name, "");
}

inline char* mkdtemp(char* name) {
    if (_mktemp_s(name, strlen(name) + 1) != 0 || _mkdir(name) != 0) return nullptr;
    return name;
}
