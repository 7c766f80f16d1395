/*
 * Keeps a float within a range, moves it by horizontal drags and draws the track, end images and
 * thumb. `touchesMoved` turns finger movement into a change of value through the track's width,
 * and `setValue` clamps it and asks for a redraw. `drawRect` uses the same `trackRectForBounds`,
 * so an override changes both the drawing and the drag's scale. `movedSinceTouchDown_` links the
 * touch methods: it remembers whether a drag changed the value, for the event sent at the end when
 * the slider is not continuous.
 */
#include "kit/ui/Slider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "kit/ui/Button.h"
#include "kit/ui/GraphicsContext.h"
#include "kit/ui/Image.h"

namespace kit {

namespace {

constexpr double kTrackHeight = 4;
constexpr double kValueImageGap = 5;
constexpr double kDefaultThumb = 23;

}  // namespace

Slider::Slider(const Rect& frame) : Control(frame) {}

std::vector<std::string> Slider::debugDetails() const {
    auto details = Control::debugDetails();
    char text[64];
    // Three significant digits: 33.3333 is shown as "value 33.3".
    std::snprintf(text, sizeof text, "value %.3g", static_cast<double>(value_));
    details.push_back(text);
    return details;
}

void Slider::setValue(float value) {
    // `std::clamp` needs a low bound no greater than the high one, hence the inner `max`: with
    // minimum 5 and maximum 2 the value becomes 5. No action is sent from here.
    value_ = std::clamp(value, minimum_, std::max(minimum_, maximum_));
    setNeedsDisplay();
}

void Slider::setMinimumValue(float minimum) {
    minimum_ = minimum;
    // Clamps the value to the new range. The earlier value is not remembered: 7 cut to 5 by a
    // smaller maximum stays 5 when the maximum grows again.
    setValue(value_);
}

void Slider::setMaximumValue(float maximum) {
    maximum_ = maximum;
    setValue(value_);
}

std::shared_ptr<Image> Slider::forState(const std::map<unsigned, std::shared_ptr<Image>>& images,
                                        unsigned state) {
    auto found = images.find(state);
    // An image set to null counts as not set, so passing null for a state brings back the normal
    // image.
    if (found != images.end() && found->second) return found->second;
    found = images.find(ControlState::normal);
    return found == images.end() ? nullptr : found->second;
}

unsigned Slider::controlState() const {
    // The states are combined as bits and looked up as one key. A disabled and selected slider
    // needs an image stored under both bits together; one stored for either alone is passed over
    // for the normal one.
    unsigned state = ControlState::normal;
    if (isHighlighted()) state |= ControlState::highlighted;
    if (!isEnabled()) state |= ControlState::disabled;
    if (isSelected()) state |= ControlState::selected;
    return state;
}

void Slider::setThumbImage(std::shared_ptr<Image> image, unsigned state) {
    thumbImages_[state] = std::move(image);
    setNeedsDisplay();
}

std::shared_ptr<Image> Slider::thumbImageForState(unsigned state) const {
    return forState(thumbImages_, state);
}

std::shared_ptr<Image> Slider::currentThumbImage() const { return thumbImageForState(controlState()); }

void Slider::setMinimumTrackImage(std::shared_ptr<Image> image, unsigned state) {
    minimumTrackImages_[state] = std::move(image);
    setNeedsDisplay();
}

std::shared_ptr<Image> Slider::minimumTrackImageForState(unsigned state) const {
    return forState(minimumTrackImages_, state);
}

void Slider::setMaximumTrackImage(std::shared_ptr<Image> image, unsigned state) {
    maximumTrackImages_[state] = std::move(image);
    setNeedsDisplay();
}

std::shared_ptr<Image> Slider::maximumTrackImageForState(unsigned state) const {
    return forState(maximumTrackImages_, state);
}

Rect Slider::trackRectForBounds(const Rect& bounds) const {
    double left = bounds.x();
    double right = bounds.x() + bounds.width();
    // Each end image takes its own width plus the gap from the track. When the two leave no room
    // the width stops at 0, a case `touchesMoved` tests before it divides.
    if (minimumValueImage_) left += minimumValueImage_->size().width + kValueImageGap;
    if (maximumValueImage_) right -= maximumValueImage_->size().width + kValueImageGap;
    return {left, bounds.y() + (bounds.height() - kTrackHeight) / 2, std::max(0.0, right - left),
            kTrackHeight};
}

Rect Slider::thumbRectForBounds(const Rect& bounds, const Rect& track, float value) const {
    Size thumb{kDefaultThumb, kDefaultThumb};
    // The thumb's size follows the image of the current state, so its rectangle can change when
    // the control is highlighted.
    if (auto image = currentThumbImage()) thumb = image->size();
    const double range = maximum_ - minimum_;
    // An empty or reversed range puts the thumb at the left end instead of dividing by zero.
    const double fraction = range > 0 ? (value - minimum_) / range : 0;
    // The centre, not the edge, runs along the track. On a track from 0 to 200 a fraction of 0.25
    // puts it at 50, so the default thumb starts at 38.5; at fraction 0 it starts at -11.5, left
    // of the track.
    const double centreX = track.x() + fraction * track.width();
    return {centreX - thumb.width / 2, bounds.y() + (bounds.height() - thumb.height) / 2,
            thumb.width, thumb.height};
}

double Slider::scrubbingSpeedAt(Point) const { return 1; }

void Slider::touchesBegan(const Touches& touches) {
    // Clears what a drag that never reached `touchesEnded` may have left behind.
    movedSinceTouchDown_ = false;
    Control::touchesBegan(touches);
}

void Slider::touchesMoved(const Touches& touches) {
    if (!touches.empty() && isEnabled()) {
        const Touch& touch = touches.front();
        const Point now = touch.locationInView(this);
        const Point before = touch.previousLocationInView(this);
        const Rect track = trackRectForBounds(bounds());
        if (track.width() > 0) {
            // Movement since the previous touch position, scaled to the range: 20 points on a
            // 200-point track with range 0 to 100 give 10. As only differences count, touching the
            // track away from the thumb does not make the value jump.
            const double delta = (now.x - before.x) * scrubbingSpeedAt(now) *
                                 (maximum_ - minimum_) / track.width();
            const float old = value_;
            setValue(static_cast<float>(value_ + delta));
            // A drag pushed against an end of the range leaves the value as it was, and then no
            // event is sent.
            if (value_ != old) {
                movedSinceTouchDown_ = true;
                if (continuous_) sendActionsForControlEvents(ControlEvent::valueChanged);
            }
        }
    }
    Control::touchesMoved(touches);
}

void Slider::touchesEnded(const Touches& touches) {
    // The flag stays set even if the finger brings the value back to where it started, so such a
    // drag still sends its one event.
    if (movedSinceTouchDown_ && !continuous_) sendActionsForControlEvents(ControlEvent::valueChanged);
    movedSinceTouchDown_ = false;
    Control::touchesEnded(touches);
}

void Slider::drawRect(GraphicsContext& context, const Rect& rect) {
    (void)rect;
    const Rect b = bounds();
    const Rect track = trackRectForBounds(b);
    const Rect thumb = thumbRectForBounds(b, track, value_);
    // The two track parts meet under the thumb's centre, and the thumb is drawn last to cover the
    // joint.
    const double split = thumb.x() + thumb.width() / 2;
    const unsigned state = controlState();
    const Rect low{track.x(), track.y(), std::max(0.0, split - track.x()), track.height()};
    const Rect high{split, track.y(), std::max(0.0, track.x() + track.width() - split),
                    track.height()};
    if (auto image = minimumTrackImageForState(state)) {
        context.drawImage(low, *image);
    } else {
        context.setFillColor(Color::rgba(0, 0.478, 1));
        context.fillRect(low);
    }
    if (auto image = maximumTrackImageForState(state)) {
        context.drawImage(high, *image);
    } else {
        context.setFillColor(Color::white(0.72));
        context.fillRect(high);
    }
    // The end images keep their own size and fill the space that `trackRectForBounds` left free.
    if (minimumValueImage_) {
        Size s = minimumValueImage_->size();
        context.drawImage({b.x(), b.y() + (b.height() - s.height) / 2, s.width, s.height},
                          *minimumValueImage_);
    }
    if (maximumValueImage_) {
        Size s = maximumValueImage_->size();
        context.drawImage(
            {b.x() + b.width() - s.width, b.y() + (b.height() - s.height) / 2, s.width, s.height},
            *maximumValueImage_);
    }
    if (auto image = currentThumbImage()) {
        context.drawImage(thumb, *image);
    } else {
        context.setFillColor(Color::whiteColor());
        context.fillEllipseInRect(thumb);
    }
}

}  // namespace kit
