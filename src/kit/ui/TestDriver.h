#pragma once
// kit::test: the user's fingers and eyes, for tests and the console.
//
// Actions go through the same paths a person's touches take: a tap is hit
// tested in the key window, offered to the gesture recognizers of the hit
// view and its ancestors (deepest first; once one has recognized, the others
// are cancelled unless their delegates allow recognizing together), and
// delivered to the hit view unless a recognizer that recognized cancels the
// view's touches. Alerts, action sheets and popovers are pressed through the
// overlay on top. Modal views (alerts, the phone's action sheets, presented
// controllers) keep every touch for themselves: the window's hit testing lets
// nothing reach a view behind the frontmost one, and the actions here that
// act on a view directly (a button of an alert behind a sheet, a popover's
// outside, a field's keys, a table's rows) refuse a view behind it. Time passes through the
// installed clock: with the manual clock a long press or a wait advances it, with the real clock
// the main run loop runs for that long.
//
// Readers describe what is on screen as text: the presented chain, the top
// overlays, the view tree (class, frame, hidden/alpha, texts and state).
// Text, table and scroll actions live in TestDriverControls.h.
//
// Everything here runs on the main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Color.h"
#include "kit/ui/Event.h"
#include "kit/ui/Geometry.h"
#include "kit/ui/InterfaceOrientation.h"

namespace kit {
class ActionSheet;
class AlertView;
class PopoverController;
class ProgressAlert;
class View;
class Window;
}  // namespace kit

namespace kit::test {

// ---- time
// Lets `seconds` pass: advances the manual clock, or runs the main loop that long.
void wait(double seconds);
// Runs what is due now on the main loop and the queues (kit::test::drain).
void settle();

// ---- finding views
// The key window; empty when there is none.
std::shared_ptr<Window> keyWindow();
// The frontmost visible view in the key window whose accessibility label (a
// label's text, a button's title, a bar button's title...) is `label`.
std::shared_ptr<View> findView(const std::string& label);
// The frontmost visible view in the key window with `tag`.
std::shared_ptr<View> findViewWithTag(int tag);
// True when `view` is in a window and neither it nor an ancestor is hidden or transparent.
bool isVisible(const View& view);

// ---- touches (false when nothing takes the touch)
// Taps the window point `p`.
bool tapAt(Point p);
// Taps the centre of `view` (whatever is on top there gets the tap).
bool tap(const std::shared_ptr<View>& view);
// Presses at `p` for `seconds` (the long-press recognizers fire), then lifts.
bool longPressAt(Point p, double seconds = 1.0);
bool longPress(const std::shared_ptr<View>& view, double seconds = 1.0);
// Drags from `from` to `to` (window points) in `steps` moves, the last one
// at `finalVelocity` points per second.
bool pan(Point from, Point to, int steps = 10, Point finalVelocity = {0, 0});

// Swipes across `view` from its centre: `fingers` fingers move far enough in `direction` (a
// SwipeDirection bit) for the swipe recognizers; false when the view is not on screen or nothing
// takes the touch.
bool swipe(const std::shared_ptr<View>& view, unsigned direction, int fingers = 1);
// A remote-control event of `subtype` (the headset's or lock screen's play, pause, skip and
// seek) to the first responder; false when the app does not receive them or nothing takes it.
bool remoteControl(EventSubtype subtype);

// ---- modality
// What covers the key window now ("the alert \"Connecting...\"", "the presented
// ViewController"); empty when nothing modal is up.
std::string modalCover();
// True when `view` is behind the frontmost modal view of its window: no touch reaches it.
bool isCovered(const View& view);

// ---- overlays
// The frontmost alert or progress alert.
std::shared_ptr<View> topAlertView();
// The frontmost action sheet or popover's view.
std::shared_ptr<View> topSheetOrPopover();
std::shared_ptr<AlertView> topAlert();
std::shared_ptr<ProgressAlert> topProgressAlert();
std::shared_ptr<ActionSheet> topActionSheet();
std::shared_ptr<PopoverController> topPopover();
// Presses the button titled `title` (or at `index`) of the top alert or
// progress alert; false when there is no such alert or button, or it is covered.
bool tapAlertButton(const std::string& title);
bool tapAlertButton(int index);
// Presses the button of the top action sheet.
bool tapSheetButton(const std::string& title);
bool tapSheetButton(int index);
// Taps outside the top action sheet or popover (whichever is frontmost);
// false when there is none, it is covered, or the tap did nothing.
bool tapOutside();

// ---- device
// Rotates the key window to `orientation`; false when the top controller refuses.
bool rotate(InterfaceOrientation orientation);
// Portrait to landscape (left) and back.
bool rotate();

// ---- readers
// The key window's root controller and what is presented over it, one
// "Class (style)" entry per level.
std::vector<std::string> presentedChain();
// The overlays on screen, oldest first, as one line each.
std::vector<std::string> overlayLines();
// The view tree under `root` (the key window when null) as indented lines:
// "Class (x,y,w,h) details"; hidden views and their subtrees only when `includeHidden`.
std::vector<std::string> dumpViewTree(const View* root = nullptr, bool includeHidden = false);
// The URLs the app handed to other apps (recorded, never opened), oldest first.
std::vector<std::string> openedURLs();
// Renders `view` (the key window when null) and writes it as PNG; false with `error` set on
// failure.
bool writeScreenshot(const std::string& path, std::string& error, const View* view = nullptr);
// The colour of the pixel at `p` (in `view`'s points) of `view` rendered.
std::optional<Color> pixelOf(const View& view, Point p);

}  // namespace kit::test
