#include "kit/web/WebScrollView.h"

namespace kit {

void WebScrollView::contentOffsetDidChange() {
    ScrollView::contentOffsetDidChange();
    if (observer_) observer_(contentOffset());
}

}  // namespace kit
