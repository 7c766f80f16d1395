#pragma once
// kit::NavigationController: a container that shows a stack of controllers,
// the top one's view under a navigation bar (44 points) that shows the top
// controller's navigation item, with a back button for the one below. An
// optional toolbar (44 points) at the bottom shows the top controller's
// toolbar items. Pushing and popping swap the top view and send the
// appearance calls; an animated change completes after 0.3 s.
//
// Main thread only.

#include <memory>
#include <vector>

#include "kit/ui/ViewController.h"

namespace kit {

class BarButtonItem;
class NavigationBar;
class Toolbar;

class NavigationController : public ViewController {
  public:
    // A navigation controller showing `root`, which is its child at once.
    static std::shared_ptr<NavigationController> withRootViewController(
        const std::shared_ptr<ViewController>& root);
    NavigationController();
    // Made directly (not through withRootViewController), the root becomes a
    // child only once this controller is owned: when its view loads or the
    // stack next changes.
    explicit NavigationController(const std::shared_ptr<ViewController>& root);
    std::string className() const override { return "NavigationController"; }

    // Makes the stack [root] (the constructor with a root calls it).
    void setRootViewController(const std::shared_ptr<ViewController>& root);
    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(const std::vector<std::shared_ptr<ViewController>>& controllers,
                            bool animated);
    std::shared_ptr<ViewController> topViewController() const;
    // The top controller, or the one it presents.
    std::shared_ptr<ViewController> visibleViewController() const;
    // Pushes `controller` (nothing when it is already in the stack).
    void pushViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // Pops the top controller; empty when only the root is left.
    std::shared_ptr<ViewController> popViewController(bool animated);
    // Pops down to the root; returns the popped controllers.
    std::vector<std::shared_ptr<ViewController>> popToRootViewController(bool animated);

    std::shared_ptr<NavigationBar> navigationBar();
    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    std::shared_ptr<Toolbar> toolbar();
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden, bool animated = false);

    void loadView() override;
    unsigned supportedInterfaceOrientations() const override;
    bool shouldAutorotate() const override;

    // Lays out the bar and the top view in the controller's view.
    void layoutContent();

  private:
    void showTop(const std::shared_ptr<ViewController>& from, bool animated, bool popping);
    void adoptStack();
    void syncBar();

    std::vector<std::shared_ptr<ViewController>> stack_;
    std::shared_ptr<NavigationBar> bar_;
    std::shared_ptr<Toolbar> toolbar_;
    bool navigationBarHidden_ = false;
    bool toolbarHidden_ = true;
};

}  // namespace kit
