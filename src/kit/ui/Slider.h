#pragma once

// kit::Slider: a value between a minimum and a maximum, set by dragging the thumb along the
// track. The thumb image is chosen by the control's state (a state without its own shows the
// normal one); the minimum- and maximum-value images sit at the ends, the minimum and maximum
// track images on either side of the thumb. Subclasses may move the track
// (`trackRectForBounds`) and slow the drag (`scrubbingSpeedAt`). A drag moves the value by the
// finger's horizontal movement times the scrubbing speed, and sends valueChanged on each move
// while continuous, else once at the end. Main thread.

#include <map>
#include <memory>

#include "kit/ui/Control.h"

namespace kit {

class Image;

class Slider : public Control {
  public:
    explicit Slider(const Rect& frame = {});
    std::string className() const override { return "Slider"; }
    std::vector<std::string> debugDetails() const override;

    float value() const { return value_; }
    // Clamped to the range.
    void setValue(float value);
    float minimumValue() const { return minimum_; }
    float maximumValue() const { return maximum_; }
    // A range whose maximum is below its minimum is taken as the single value `minimum`.
    void setMinimumValue(float minimum);
    void setMaximumValue(float maximum);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool continuous) { continuous_ = continuous; }

    void setThumbImage(std::shared_ptr<Image> image, unsigned state);
    std::shared_ptr<Image> thumbImageForState(unsigned state) const;
    std::shared_ptr<Image> currentThumbImage() const;
    void setMinimumTrackImage(std::shared_ptr<Image> image, unsigned state);
    std::shared_ptr<Image> minimumTrackImageForState(unsigned state) const;
    void setMaximumTrackImage(std::shared_ptr<Image> image, unsigned state);
    std::shared_ptr<Image> maximumTrackImageForState(unsigned state) const;
    void setMinimumValueImage(std::shared_ptr<Image> image) { minimumValueImage_ = std::move(image); }
    std::shared_ptr<Image> minimumValueImage() const { return minimumValueImage_; }
    void setMaximumValueImage(std::shared_ptr<Image> image) { maximumValueImage_ = std::move(image); }
    std::shared_ptr<Image> maximumValueImage() const { return maximumValueImage_; }

    // The track inside `bounds`: between the value images, 4 points high, centred vertically.
    virtual Rect trackRectForBounds(const Rect& bounds) const;
    // The thumb's rectangle for `value` on `track`.
    Rect thumbRectForBounds(const Rect& bounds, const Rect& track, float value) const;
    // How much of the finger's movement the value follows when the finger is at `point` (1 is
    // all of it).
    virtual double scrubbingSpeedAt(Point point) const;

    void touchesBegan(const Touches& touches) override;
    void touchesMoved(const Touches& touches) override;
    void touchesEnded(const Touches& touches) override;

    void drawRect(GraphicsContext& context, const Rect& rect) override;

  private:
    static std::shared_ptr<Image> forState(const std::map<unsigned, std::shared_ptr<Image>>& images,
                                           unsigned state);
    unsigned controlState() const;

    float value_ = 0;
    float minimum_ = 0;
    float maximum_ = 1;
    bool continuous_ = true;
    bool movedSinceTouchDown_ = false;
    std::map<unsigned, std::shared_ptr<Image>> thumbImages_;
    std::map<unsigned, std::shared_ptr<Image>> minimumTrackImages_;
    std::map<unsigned, std::shared_ptr<Image>> maximumTrackImages_;
    std::shared_ptr<Image> minimumValueImage_;
    std::shared_ptr<Image> maximumValueImage_;
};

}  // namespace kit
