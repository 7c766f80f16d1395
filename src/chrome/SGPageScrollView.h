#pragma once

// The phone pager's paging scroll view: it resizes with its parent, clips to its bounds, has a
// clear background, pages, shows no scroll indicator, takes no scroll-to-top tap (the current
// page's web view does) and does not delay its content's touches. Main thread only.

#include "kit/ui/ScrollView.h"

namespace tavrin {

class SGPageScrollView : public kit::ScrollView {
  public:
    explicit SGPageScrollView(const kit::Rect& frame = {});
    std::string className() const override { return "SGPageScrollView"; }
};

}  // namespace tavrin
