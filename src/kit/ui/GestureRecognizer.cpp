/*
 * Holds the state, the actions and the latest touch position that the concrete gesture classes
 * build on. A touch first passes shouldReceive; the touch methods here note where it is, and a
 * subclass moves the gesture on through setState, which asks the delegate and runs the actions. A
 * finished gesture stays in its final state until reset, as goesOnWithTouches refuses touches past
 * possible.
 */
#include "kit/ui/GestureRecognizer.h"

#include "kit/ui/UIThread.h"
#include "kit/ui/View.h"

namespace kit {

GestureRecognizer::GestureRecognizer(Action action) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (action) actions_.push_back(std::move(action));
}

GestureRecognizer::~GestureRecognizer() = default;

void GestureRecognizer::addTarget(Action action) {
    if (action) actions_.push_back(std::move(action));
}

void GestureRecognizer::setEnabled(bool e) {
    enabled_ = e;
    if (!e && hasRecognized()) setState(GestureRecognizerState::cancelled);
}

Point GestureRecognizer::locationInView(const View* view) const {
    return view ? view->convertPointFromView(lastWindowLocation_, nullptr) : lastWindowLocation_;
}

// Takes the first touch of the phase; an empty list keeps the last known position.
void GestureRecognizer::touchesBegan(const Touches& touches) {
    if (!touches.empty()) lastWindowLocation_ = touches.front().windowLocation;
}
void GestureRecognizer::touchesMoved(const Touches& touches) {
    if (!touches.empty()) lastWindowLocation_ = touches.front().windowLocation;
}
void GestureRecognizer::touchesEnded(const Touches& touches) {
    if (!touches.empty()) lastWindowLocation_ = touches.front().windowLocation;
}
// Before recognition nothing changes here: the state stays possible and no action runs.
void GestureRecognizer::touchesCancelled(const Touches&) {
    if (hasRecognized()) setState(GestureRecognizerState::cancelled);
}

// With two fingers required, three fail the gesture at once; one passes only if fewerMayFollow is
// true.
bool GestureRecognizer::goesOnWithTouches(const Touches& touches, bool fewerMayFollow) {
    if (state_ != GestureRecognizerState::possible || touches.empty()) return false;
    const int n = static_cast<int>(touches.size());
    if (n > touchesRequired_ || (n < touchesRequired_ && !fewerMayFollow)) {
        setState(GestureRecognizerState::failed);
        return false;
    }
    return true;
}

void GestureRecognizer::reset() {
    state_ = GestureRecognizerState::possible;
}

bool GestureRecognizer::shouldReceive(const Touch& touch) {
    if (!enabled_) return false;
    return !delegate_.shouldReceiveTouch || delegate_.shouldReceiveTouch(*this, touch);
}

bool GestureRecognizer::hasRecognized() const {
    return state_ == GestureRecognizerState::began || state_ == GestureRecognizerState::changed ||
           state_ == GestureRecognizerState::ended;
}

// A delegate veto ends in failed without running actions; the caller learns of it from state().
void GestureRecognizer::setState(GestureRecognizerState state) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (state_ == GestureRecognizerState::possible &&
        (state == GestureRecognizerState::began || state == GestureRecognizerState::ended) &&
        delegate_.shouldBegin && !delegate_.shouldBegin(*this)) {
        state_ = GestureRecognizerState::failed;
        return;
    }
    state_ = state;
    if (state == GestureRecognizerState::possible || state == GestureRecognizerState::failed)
        return;
    auto keep = weak_from_this().lock();  // an action may drop the last owner
    // Iterates a copy, since an action may call addTarget and so reallocate actions_.
    auto actions = actions_;
    for (auto& a : actions) a(*this);
}

}  // namespace kit
