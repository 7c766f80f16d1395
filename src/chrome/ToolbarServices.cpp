#include "chrome/ToolbarServices.h"

#include <utility>

namespace tavrin {

namespace {

ToolbarServices& services() {
    static ToolbarServices installed;
    return installed;
}

}  // namespace

const ToolbarServices& ToolbarServices::installed() {
    return services();
}

void ToolbarServices::install(ToolbarServices s) {
    services() = std::move(s);
}

}  // namespace tavrin
