#include "kit/ui/UILog.h"

#include <cstdio>

namespace kit {

namespace {
std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
}
}  // namespace

void uiLog(const std::string& line) {
    lines().push_back(line);
    std::fprintf(stderr, "%s\n", line.c_str());
}

const std::vector<std::string>& uiLogLines() {
    return lines();
}
void clearUILogLines() {
    lines().clear();
}

}  // namespace kit
