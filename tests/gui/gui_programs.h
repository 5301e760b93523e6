// What the tests under the real XBoard share: finding the programs they run.
#pragma once

#include <cstdlib>
#include <string>
#include <unistd.h>

// The program's path on PATH, with Debian's /usr/games added (the games live
// there, and it is not always on PATH); empty when it is not installed.
inline std::string gui_find_program(const std::string& name) {
    std::string path = getenv("PATH") != nullptr ? getenv("PATH") : "";
    path += ":/usr/games";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string candidate = path.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}
