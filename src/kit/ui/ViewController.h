#pragma once
// kit::ViewController: manages one screen's view, lazily loaded, with the
// platform's lifecycle: `loadView`/`viewDidLoad` on first use of `view()`,
// then will/did appear and disappear as the view enters and leaves the
// window (sent once per change, forwarded to the children whose views are
// in the window).
//
// Containment: a controller may hold children (`addChildViewController`),
// and swap two of them with `transitionFromViewController`, which puts the
// to-view in the from-view's place (the from-view's superview; when the
// from-view is off screen the to-view is not put on screen either, as on the
// platform), runs the animation step at once and the completion after the
// duration.
//
// Presentation: `presentViewController` shows a controller modally. On the
// phone every style is full screen; a full-screen presentation makes the
// presenter disappear and its dismissal makes it appear again, while a form
// sheet on the pad leaves the presenter's appearance alone. Presenting from a
// controller that already presents one is refused with a log line.
//
// Controllers are owned by std::shared_ptr (create them with make_shared).
// Main thread only: debug builds assert it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/ui/Geometry.h"
#include "kit/ui/InterfaceOrientation.h"
#include "kit/ui/Observable.h"
#include "kit/ui/Responder.h"

namespace kit {

class BarButtonItem;
class NavigationController;
class NavigationItem;
class View;
class Window;

enum class ModalPresentationStyle {
    fullScreen,
    pageSheet,
    formSheet,
    currentContext,
    overFullScreen
};
enum class ModalTransitionStyle { coverVertical, flipHorizontal, crossDissolve, partialCurl };

// What viewWillTransitionToSize hands out: blocks that run with the size
// change (at once) and after it (after the rotation's duration).
class TransitionCoordinator {
  public:
    using Block = std::function<void()>;
    explicit TransitionCoordinator(double duration) : duration_(duration) {}
    // Registers a block that runs alongside the change and one for its end.
    void animateAlongsideTransition(Block alongside, Block completion);
    double transitionDuration() const { return duration_; }
    // Runs the alongside blocks now and schedules the completions.
    void run();

  private:
    double duration_;
    std::vector<Block> alongside_;
    std::vector<Block> completions_;
};

class ViewController : public Responder {
  public:
    using Completion = std::function<void()>;

    // `nibName` names a builder in the NibRegistry that makes the view and
    // connects the outlets; empty means loadView makes a plain view.
    explicit ViewController(std::string nibName = {});
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // This controller as a shared_ptr (empty while it is being constructed).
    std::shared_ptr<ViewController> shared() {
        return std::static_pointer_cast<ViewController>(weak_from_this().lock());
    }
    // The class name for the driver's presented chain ("ViewController", ...).
    virtual std::string className() const { return "ViewController"; }
    const std::string& nibName() const { return nibName_; }

    // ---- the view
    // The view, loading it first when needed (loadView, then viewDidLoad).
    std::shared_ptr<View> view();
    bool isViewLoaded() const { return static_cast<bool>(view_); }
    // Replaces the view (the controller then owns `view`).
    void setView(const std::shared_ptr<View>& view);
    // Makes the view: the nib builder when one is registered, else a plain
    // view of the screen's size. Overrides call setView.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    // True between viewDidAppear and viewWillDisappear.
    bool isVisible() const { return appearance_ == Appearance::appeared; }

    // ---- title (observable) and navigation item
    const std::string& title() const { return title_.get(); }
    virtual void setTitle(const std::string& title);
    // Observes the title; the token ends the observation.
    [[nodiscard]] ObservationToken observeTitle(std::function<void(const std::string&)> observer);
    // The item a navigation bar shows for this controller (made on first use).
    std::shared_ptr<NavigationItem> navigationItem();
    // The items its navigation controller's toolbar shows while this controller is on top.
    const std::vector<std::shared_ptr<BarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated = false);

    // ---- containment
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const {
        return children_;
    }
    std::shared_ptr<ViewController> parentViewController() const { return parent_.lock(); }
    // Adds `child` (sending it willMoveToParentViewController(this) first).
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    // Leaves the parent (sending didMoveToParentViewController(null) after).
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(const std::shared_ptr<ViewController>& parent) {
        (void)parent;
    }
    virtual void didMoveToParentViewController(const std::shared_ptr<ViewController>& parent) {
        (void)parent;
    }
    // Swaps two children's views: the to-view goes into the from-view's
    // superview (in front of it) at once, `animations` run at once, and after
    // `duration` the from-view leaves, the appearance calls end and
    // `completion` runs. Refused with a log line unless both are children.
    void transitionFromViewController(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to, double duration,
                                      unsigned options, const std::function<void()>& animations,
                                      std::function<void(bool finished)> completion);
    // The nearest navigation controller among this controller and its ancestors.
    std::shared_ptr<NavigationController> navigationController() const;

    // ---- modal presentation
    // Presents `controller` over this one. Refused (logged, completion not
    // called) when this one already presents a controller or a presentation
    // or dismissal is still under way.
    void presentViewController(const std::shared_ptr<ViewController>& controller, bool animated,
                               Completion completion = {});
    // Dismisses the controller this one presents (or, when it presents none,
    // this controller from its presenter).
    void dismissViewController(bool animated, Completion completion = {});
    // The controller presented over this one (or over the container this one is in).
    std::shared_ptr<ViewController> presentedViewController() const;
    std::shared_ptr<ViewController> presentingViewController() const { return presenting_.lock(); }
    ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
    void setModalPresentationStyle(ModalPresentationStyle s) { presentationStyle_ = s; }
    ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(ModalTransitionStyle s) { transitionStyle_ = s; }
    // The style actually used: full screen on the phone whatever was asked.
    ModalPresentationStyle effectivePresentationStyle() const;

    // ---- rotation
    virtual unsigned supportedInterfaceOrientations() const;
    virtual bool shouldAutorotate() const { return true; }
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) const;
    virtual InterfaceOrientation preferredInterfaceOrientationForPresentation() const;
    virtual std::shared_ptr<View> rotatingHeaderView() { return {}; }
    InterfaceOrientation interfaceOrientation() const;
    virtual void willRotateToInterfaceOrientation(InterfaceOrientation o, double duration) {
        (void)o, (void)duration;
    }
    virtual void willAnimateRotationToInterfaceOrientation(InterfaceOrientation o,
                                                           double duration) {
        (void)o, (void)duration;
    }
    virtual void didRotateFromInterfaceOrientation(InterfaceOrientation from) { (void)from; }
    virtual void viewWillTransitionToSize(Size size, TransitionCoordinator& coordinator) {
        (void)size, (void)coordinator;
    }

    // ---- popover content size
    Size preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(Size s) { preferredContentSize_ = s; }
    Size contentSizeForViewInPopover() const { return preferredContentSize_; }
    void setContentSizeForViewInPopover(Size s) { preferredContentSize_ = s; }

    // ---- responder chain: the view's superview
    std::shared_ptr<Responder> nextResponder() const override;

    // ---- appearance, driven by the view tree and by containers
    // Starts an appearance change (will-appear or will-disappear), forwarded
    // to the children whose views are inside this view; nothing when the
    // controller is already in (or moving to) that state.
    void beginAppearanceTransition(bool appearing, bool animated);
    // Ends it (did-appear or did-disappear), forwarded likewise.
    void endAppearanceTransition();

  protected:
    std::shared_ptr<Window> responderWindow() const override;
    // While positive, views of this controller and its children entering or
    // leaving the window send no appearance calls: a transition drives them.
    int suppressWindowAppearance_ = 0;

  private:
    friend class View;
    friend class Window;
    enum class Appearance { disappeared, appearing, appeared, disappearing };
    // Called by the view when it enters or leaves a window.
    void viewWillMoveToWindow(bool entering);
    void viewDidMoveToWindow(bool entering);
    void forwardToChildren(const std::function<void(ViewController&)>& fn);
    // The outermost container: it presents on behalf of its children.
    std::shared_ptr<ViewController> presentationRoot();
    const ViewController* presentationRootPointer() const;
    // True while this controller or a container of it drives appearance by hand.
    bool appearanceSuppressed() const;
    void tearDownPresentation();

    std::string nibName_;
    std::shared_ptr<View> view_;
    Observable<std::string> title_;
    std::shared_ptr<NavigationItem> navigationItem_;
    std::vector<std::shared_ptr<BarButtonItem>> toolbarItems_;
    std::vector<std::shared_ptr<ViewController>> children_;
    std::weak_ptr<ViewController> parent_;
    std::shared_ptr<ViewController> presented_;
    std::weak_ptr<ViewController> presenting_;
    ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::fullScreen;
    ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::coverVertical;
    Size preferredContentSize_{320, 1100};
    Appearance appearance_ = Appearance::disappeared;
    bool appearanceAnimated_ = false;
    bool presentationBusy_ = false;      // a presentation or dismissal is animating
    std::shared_ptr<View> dimmingView_;  // behind a form sheet: taps outside it go nowhere
};

}  // namespace kit
