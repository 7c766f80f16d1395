#include "kit/data/SortDescriptor.h"

namespace kit {

namespace {

int compareAscending(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return (a.isNull() ? 0 : 1) - (b.isNull() ? 0 : 1);
    if (a.isNumber() && b.isNumber()) {
        // integers compare exactly; only mixed kinds go through doubles
        auto x = a.integer(), y = b.integer();
        if (x && y) return *x < *y ? -1 : (*x > *y ? 1 : 0);
        double p = a.doubleValue(), q = b.doubleValue();
        return p < q ? -1 : (p > q ? 1 : 0);
    }
    // numbers before texts, as SQLite orders storage classes
    if (a.isNumber() != b.isNumber()) return a.isNumber() ? -1 : 1;
    int order = a.description().compare(b.description());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace

int SortDescriptor::compare(const Value& a, const Value& b) const {
    int order = compareAscending(a, b);
    return ascending ? order : -order;
}

}  // namespace kit
