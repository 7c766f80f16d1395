/*
 * Configures a paging scroll view wholly in its constructor, so the owner has only pages to add;
 * both flexible dimensions make it follow its parent's size.
 */
#include "chrome/SGPageScrollView.h"

#include "kit/ui/Color.h"

namespace tavrin {

SGPageScrollView::SGPageScrollView(const kit::Rect& frame) : kit::ScrollView(frame) {
    setAutoresizingMask(kit::Autoresizing::flexibleWidth | kit::Autoresizing::flexibleHeight);
    setClipsToBounds(true);
    setBackgroundColor(kit::Color::clearColor());
    setPagingEnabled(true);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setScrollsToTop(false);
    setDelaysContentTouches(false);
}

}  // namespace tavrin
