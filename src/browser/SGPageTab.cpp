#include "browser/SGPageTab.h"

namespace tavrin {

void SGPageTab::openURL(const std::optional<kit::URL>& url) {
    location_ = url;
}

}  // namespace tavrin
