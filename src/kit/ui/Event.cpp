/*
 * Converts a touch's stored window points to a view's coordinates; a null view leaves them as they
 * are.
 */
#include "kit/ui/Event.h"

#include "kit/ui/View.h"

namespace kit {

Point Touch::locationInView(const View* v) const {
    return v ? v->convertPointFromView(windowLocation, nullptr) : windowLocation;
}

Point Touch::previousLocationInView(const View* v) const {
    return v ? v->convertPointFromView(previousWindowLocation, nullptr) : previousWindowLocation;
}

}  // namespace kit
