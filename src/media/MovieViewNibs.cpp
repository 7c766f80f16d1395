/*
 * Builds the movie player's screen in code: the registry calls a builder with the owning
 * controller, and the builder creates the views, stores them in the player's public outlets and
 * returns the root view. Frames are worked out once, from the screen bounds at the moment of
 * building. Buttons are created first, then the row is laid out, and the remaining actions are
 * connected last, because those steps dereference outlets that must already be filled. The actions
 * hold the player weakly, so the controls it owns don't keep it alive.
 */
#include "media/MovieViewNibs.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "kit/device/Device.h"
#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Button.h"
#include "kit/ui/Color.h"
#include "kit/ui/Image.h"
#include "kit/ui/Label.h"
#include "kit/ui/NibRegistry.h"
#include "kit/ui/Toolbar.h"
#include "kit/ui/View.h"
#include "kit/ui/VolumeView.h"
#include "media/MVLCMovieViewController.h"
#include "media/VLCFrostedGlasView.h"
#include "media/VLCScrubbingSlider.h"
#include "media/VLCSlider.h"

namespace tavrin {
namespace {

// The console reaches the controls by these tags.
enum Tag {
    // The values count up from 1 in order, ending with 14 for kNotesTag, so an entry inserted in
    // the middle would renumber those after it.
    kDoneTag = 1,
    kPlayOrPauseTag,
    kJumpBackwardTag,
    kJumpForwardTag,
    kAudioTrackTag,
    kSubtitleTag,
    kSpeedTag,
    // Carried by fullScreenButton, whose tap calls toggleFullScreen.
    kAspectTag,
    kVideoFilterTag,
    kResetVideoFilterTag,
    kPrevTag,
    kNextTag,
    kBookmarksTag,
    kNotesTag,
};

// The parent and the caller share the button. A null title leaves the title unset, as for the HUD
// buttons that get a picture instead; those also pass an empty frame, since layOutRow places them
// later.
std::shared_ptr<kit::Button> makeButton(kit::View& parent, const kit::Rect& frame, int tag,
                                        const char* title = nullptr) {
    auto button = std::make_shared<kit::Button>(frame);
    button->setTag(tag);
    if (title) button->setTitle(std::string(title));
    parent.addSubview(button);
    return button;
}

// Puts the shown ones of `buttons` side by side across `width`, evenly spaced, `y` from the top:
// square buttons of the full size where they fit, smaller ones (and tighter spacing) on a narrow
// screen. Returns the buttons' size and the space between them.
std::pair<double, double> layOutRow(const std::vector<std::shared_ptr<kit::Button>>& buttons, double width, double y) {
    constexpr double kFullSize = 40, kLeastGap = 4;
    std::vector<std::shared_ptr<kit::Button>> shown;
    for (const auto& button : buttons)
        if (!button->isHidden()) shown.push_back(button);
    // With nothing shown there is no count to divide by, so the defaults are returned and no frame
    // is touched.
    if (shown.empty()) return {kFullSize, kLeastGap};
    double count = double(shown.size());
    // Ten buttons on a width of 320 get (320 - 4 * 11) / 10 = 27.6 points each and a gap of 4; on
    // 768 the 72.4 available is capped at 40 and the gap grows to 368 / 11, about 33.5. There is
    // one gap more than there are buttons, because both screen edges have one too.
    double size = std::min(kFullSize, (width - kLeastGap * (count + 1)) / count);
    double gap = (width - count * size) / (count + 1);
    double x = gap;
    for (const auto& button : shown) {
        button->setFrame({x, y, size, size});
        x += size + gap;
    }
    return {size, gap};
}

// A tap on `button` calls `action` on the player, for as long as the player lives.
void onTap(kit::Button& button, MVLCMovieViewController& player,
           void (MVLCMovieViewController::*action)()) {
    // The player must already be owned by a shared_ptr here, or the weak pointer is empty and the
    // tap does nothing. A strong capture would make a cycle, as the player holds its buttons. The
    // pointer is to the Responder base, hence the cast back; locking it also keeps the player
    // alive while the action runs.
    std::weak_ptr<kit::Responder> weak = player.weak_from_this();
    button.addTarget(
        [weak, action](kit::Control&) {
            if (auto self = std::dynamic_pointer_cast<MVLCMovieViewController>(weak.lock()))
                ((*self).*action)();
        },
        kit::ControlEvent::touchUpInside);
}

// `events` on `control` call the player's picture-adjustment action with the control as sender.
void onAdjust(kit::Control& control, MVLCMovieViewController& player, kit::ControlEvent events) {
    std::weak_ptr<kit::Responder> weak = player.weak_from_this();
    control.addTarget(
        [weak](kit::Control& sender) {
            // Passing the sender on lets one action serve the five sliders and the reset button.
            if (auto self = std::dynamic_pointer_cast<MVLCMovieViewController>(weak.lock()))
                self->videoFilterSliderAction(sender);
        },
        events);
}

// The HUD's controls and the picture panel's sliders reach their actions.
void connectControls(MVLCMovieViewController& c) {
    using C = MVLCMovieViewController;
    // Every outlet named here is dereferenced without a check, so this runs only after build has
    // filled them. Done, previous, next and play-or-pause are absent because build connects those
    // as it makes them; adding them here too would register a second action.
    const std::pair<std::shared_ptr<kit::Button>, void (C::*)()> taps[] = {
        {c.jumpBackwardButton, &C::goBackward},     {c.jumpForwardButton, &C::goForward},
        {c.speedButton, &C::toggleSpeedButton},     {c.audioTrackButton, &C::selectAudioTrack},
        {c.ccOnOffButton, &C::toggleCCOnOff},       {c.fullScreenButton, &C::toggleFullScreen},
        {c.videoFilterButton, &C::videoFilterToggle},
    };
    for (const auto& [button, action] : taps) onTap(*button, c, action);
    c.speedButton->setImage(kit::Image::named(C::kNormalSpeedImage), kit::ControlState::normal);
    std::weak_ptr<kit::Responder> weak = c.weak_from_this();
    c.positionSlider->addTarget(
        [weak](kit::Control&) {
            if (auto self = std::dynamic_pointer_cast<C>(weak.lock())) self->position();
        },
        kit::ControlEvent::valueChanged);
    for (const auto& slider : {c.hueSlider, c.contrastSlider, c.brightnessSlider, c.saturationSlider,
                               c.gammaSlider})
        onAdjust(*slider, c, kit::ControlEvent::valueChanged);
    // A button reports a tap rather than a changed value, so it needs its own event for the shared
    // action.
    onAdjust(*c.resetVideoFilterButton, c, kit::ControlEvent::touchUpInside);
}

// One row of the picture panel. The outlets are pointers to members, not to one player's objects,
// so a single static table serves every player that is built.
struct Adjustment {
    const char* text;
    float minimum, maximum, neutral;
    std::shared_ptr<kit::Label> MVLCMovieViewController::*label;
    std::shared_ptr<VLCSlider> MVLCMovieViewController::*slider;
};

// Fills the outlets of `c` and returns the root for the registry to hand on. `pad` changes only
// the height of the HUD and the width of the picture panel; everything else follows from the
// screen size.
std::shared_ptr<kit::View> build(MVLCMovieViewController& c, bool pad) {
    auto bounds = kit::Device::screenBounds();
    double w = bounds.width, h = bounds.height;
    auto root = std::make_shared<kit::View>(kit::Rect{0, 0, w, h});
    root->setBackgroundColor(kit::Color::rgba(0, 0, 0));

    // Added first, so the bars, the HUD and the picture panel added later lie above the movie.
    c.movieView = std::make_shared<kit::View>(kit::Rect{0, 0, w, h});
    root->addSubview(c.movieView);

    // The bars are dark and see-through over the black of the movie.
    auto statusBar = std::make_shared<kit::Toolbar>(kit::Rect{0, 0, 2 * h, 20});
    statusBar->setBarStyle(kit::BarStyle::black);
    statusBar->setTranslucent(true);
    c.statusBarView = statusBar;
    root->addSubview(statusBar);

    double topHeight = 44;
    c.topView = std::make_shared<kit::View>(kit::Rect{0, 20, w, topHeight});
    root->addSubview(c.topView);
    c.doneButton = makeButton(*c.topView, {4, 6, 60, 32}, kDoneTag, "Done");
    onTap(*c.doneButton, c, &MVLCMovieViewController::dismiss);
    // The slider runs from 70 to w - 100, between the Done button, which ends at 64, and the time
    // box, which starts at w - 96. On a width of 320 that leaves it 150 points.
    c.positionSlider = std::make_shared<VLCScrubbingSlider>(kit::Rect{70, 6, w - 170, 32});
    c.positionSlider->awakeFromNib();
    c.topView->addSubview(c.positionSlider);
    auto timeBar = std::make_shared<kit::Toolbar>(kit::Rect{w - 96, 0, 96, topHeight});
    timeBar->setBarStyle(kit::BarStyle::black);
    timeBar->setTranslucent(true);
    c.remainingTimeLabel = kit::BarButtonItem::makeTitled("--:--", kit::BarButtonItemStyle::plain);
    timeBar->setItems({c.remainingTimeLabel});
    c.topView->addSubview(timeBar);

    double hudHeight = pad ? 96 : 80;
    c.HUDView = std::make_shared<kit::View>(kit::Rect{0, h - hudHeight, w, hudHeight});
    root->addSubview(c.HUDView);
    c.prevButton = makeButton(*c.HUDView, {}, kPrevTag);
    onTap(*c.prevButton, c, &MVLCMovieViewController::prevButtonAction);
    c.jumpBackwardButton = makeButton(*c.HUDView, {}, kJumpBackwardTag);
    c.playOrPauseButton = makeButton(*c.HUDView, {}, kPlayOrPauseTag);
    onTap(*c.playOrPauseButton, c, &MVLCMovieViewController::togglePlayOrPause);
    c.jumpForwardButton = makeButton(*c.HUDView, {}, kJumpForwardTag);
    c.nextButton = makeButton(*c.HUDView, {}, kNextTag);
    onTap(*c.nextButton, c, &MVLCMovieViewController::nextButtonAction);
    c.speedButton = makeButton(*c.HUDView, {}, kSpeedTag);
    c.audioTrackButton = makeButton(*c.HUDView, {}, kAudioTrackTag);
    c.ccOnOffButton = makeButton(*c.HUDView, {}, kSubtitleTag);
    c.fullScreenButton = makeButton(*c.HUDView, {}, kAspectTag);
    c.videoFilterButton = makeButton(*c.HUDView, {}, kVideoFilterTag);
    c.bookmarksButton = makeButton(*c.HUDView, {}, kBookmarksTag);
    // Hidden before the row is laid out, so layOutRow skips it and shares the width among the
    // other ten; its frame stays empty.
    c.bookmarksButton->setHidden(true);
    const std::pair<std::shared_ptr<kit::Button>, const char*> pictures[] = {
        {c.prevButton, "previousItem.png"},       {c.nextButton, "nextItem.png"},
        {c.jumpBackwardButton, "jumpBackward.png"}, {c.jumpForwardButton, "jumpForward.png"},
        {c.audioTrackButton, "audioTrack.png"},   {c.ccOnOffButton, "subtitles.png"},
        {c.videoFilterButton, "pictureFilter.png"},
    };
    for (const auto& [button, picture] : pictures)
        button->setImage(kit::Image::named(picture), kit::ControlState::normal);
    // The size and gap found for the row also place the second line of the HUD, so the notes
    // button and the volume slider line up with the buttons above.
    auto [size, gap] = layOutRow({c.prevButton, c.jumpBackwardButton, c.playOrPauseButton,
                                  c.jumpForwardButton, c.nextButton, c.speedButton,
                                  c.audioTrackButton, c.ccOnOffButton, c.fullScreenButton,
                                  c.videoFilterButton, c.bookmarksButton},
                                 w, 8);
    // The height leaves 4 points free at the bottom: with 40-point buttons on the iPad it is 96 -
    // 40 - 12 = 44, starting at 48 and ending at 92.
    c.notesButton = makeButton(*c.HUDView, {gap, 8 + size, size, hudHeight - size - 12}, kNotesTag);
    c.notesButton->setHidden(true);
    c.volumeSlider = std::make_shared<kit::VolumeView>(kit::Rect{2 * gap + size, 8 + size, w / 2, 24});
    c.HUDView->addSubview(c.volumeSlider);

    // The picture-adjustment panel: five labelled sliders and a reset button, hidden at start.
    static const Adjustment adjustments[] = {
        {"Hue", 0, 360, 0, &MVLCMovieViewController::hueLabel, &MVLCMovieViewController::hueSlider},
        {"Contrast", 0, 2, 1, &MVLCMovieViewController::contrastLabel,
         &MVLCMovieViewController::contrastSlider},
        {"Brightness", 0, 2, 1, &MVLCMovieViewController::brightnessLabel,
         &MVLCMovieViewController::brightnessSlider},
        {"Saturation", 0, 3, 1, &MVLCMovieViewController::saturationLabel,
         &MVLCMovieViewController::saturationSlider},
        {"Gamma", 0, 10, 1, &MVLCMovieViewController::gammaLabel,
         &MVLCMovieViewController::gammaSlider},
    };
    double panelWidth = pad ? 320 : 280, row = 32;
    // Six rows, five sliders and the reset button, with a margin of 8 above and below: 6 * 32 + 16
    // = 208. Another adjustment needs another row here.
    double panelHeight = row * 6 + 16;
    c.videoFilterView = std::make_shared<VLCFrostedGlasView>(
        kit::Rect{(w - panelWidth) / 2, h - hudHeight - panelHeight - 8, panelWidth, panelHeight});
    // Nothing else in this builder wakes the view, and without this call the panel would have no
    // frosted background.
    c.videoFilterView->awakeFromNib();
    c.videoFilterView->setHidden(true);
    root->addSubview(c.videoFilterView);
    double y = 8;
    for (const auto& a : adjustments) {
        auto label = std::make_shared<kit::Label>(kit::Rect{8, y, 90, row});
        label->setText(a.text);
        c.videoFilterView->addSubview(label);
        c.*a.label = label;
        auto slider = std::make_shared<VLCSlider>(kit::Rect{104, y, panelWidth - 112, row});
        slider->awakeFromNib();
        // The limits go in before the value, so the neutral setting is applied to a slider that
        // already has its own range.
        slider->setMinimumValue(a.minimum);
        slider->setMaximumValue(a.maximum);
        slider->setValue(a.neutral);
        c.videoFilterView->addSubview(slider);
        c.*a.slider = slider;
        y += row;
    }
    // After five rows y is 8 + 5 * 32 = 168, so the button ends at 200, 8 points above the panel's
    // lower edge.
    c.resetVideoFilterButton =
        makeButton(*c.videoFilterView, {8, y, panelWidth - 16, row}, kResetVideoFilterTag, "Reset");
    connectControls(c);
    return root;
}

void registerFor(const char* name, bool pad) {
    kit::NibRegistry::registerNib(name, [pad](kit::ViewController& owner) -> std::shared_ptr<kit::View> {
        auto* player = dynamic_cast<MVLCMovieViewController*>(&owner);
        // An owner of another class has none of these outlets, so it gets no view.
        if (!player) return nullptr;
        return build(*player, pad);
    });
}

}  // namespace

void registerMovieViewNibs() {
    registerFor(MVLCMovieViewController::kPadNib, true);
    registerFor(MVLCMovieViewController::kPhoneNib, false);
}

}  // namespace tavrin
