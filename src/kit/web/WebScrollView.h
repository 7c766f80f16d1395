#pragma once

// kit::WebScrollView: the scroll view of a web view, a model of the page's scrolling.
//
// It is a plain `ScrollView` (offset, content size, frame, delegate, driven by drags and
// flings) whose content size the web view sets to the document's size, and which tells the web
// view when its offset moves so the page can follow. Main thread only.

#include <functional>

#include "kit/ui/ScrollView.h"

namespace kit {

class WebScrollView : public ScrollView {
  public:
    using OffsetObserver = std::function<void(Point offset)>;

    explicit WebScrollView(const Rect& frame = {}) : ScrollView(frame) {}

    std::string className() const override { return "WebScrollView"; }
    // Who hears each change of the content offset (the web view).
    void setOffsetObserver(OffsetObserver observer) { observer_ = std::move(observer); }

  protected:
    void contentOffsetDidChange() override;

  private:
    OffsetObserver observer_;
};

}  // namespace kit
