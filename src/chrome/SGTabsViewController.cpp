#include "chrome/SGTabsViewController.h"

#include <algorithm>

#include "browser/BrowserNotifications.h"
#include "browser/SGPageTab.h"
#include "chrome/SGBlankController.h"
#include "kit/device/Application.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NotificationCenter.h"
#include "kit/foundation/Queue.h"
#include "kit/ui/Animation.h"
#include "kit/ui/Color.h"
#include "kit/ui/InterfaceOrientation.h"
#include "kit/ui/Label.h"
#include "kit/ui/TextField.h"
#include "kit/ui/View.h"

namespace tavrin {

SGTabsViewController::~SGTabsViewController() = default;

std::size_t SGTabsViewController::indexOfViewController(
    const std::shared_ptr<kit::ViewController>& controller) const {
    return indexIn(tabs_, controller);
}

kit::Rect SGTabsViewController::contentFrame() {
    kit::Rect bounds = view()->bounds();
    double header = headerView_ ? headerView_->frame().height() : kHeaderHeight;
    return {bounds.x(), bounds.y() + header, bounds.width(), bounds.height() - header};
}

void SGTabsViewController::fitSelectedView() {
    if (auto selected = selectedViewController()) selected->view()->setFrame(contentFrame());
}

void SGTabsViewController::followSelectedTitle() {
    titleObservation_.reset();
    if (!titleLabel_) return;
    auto selected = selectedViewController();
    if (!selected) {
        titleLabel_->setText({});
        return;
    }
    titleLabel_->setText(selected->title());
    std::weak_ptr<kit::Label> label = titleLabel_;
    titleObservation_ = selected->observeTitle([label](const std::string& title) {
        if (auto shown = label.lock()) shown->setText(title);
    });
}

bool SGTabsViewController::addressFieldReturned(kit::TextField& field) {
    // No title: until the page has one of its own, the tab is titled with the typed text.
    handleURLString(field.text(), std::nullopt);
    field.resignFirstResponder();
    return true;
}

// ---- Tab operations

std::shared_ptr<kit::ViewController> SGTabsViewController::selectedViewController() const {
    if (tabs_.empty() || selected_ >= tabs_.size()) return {};
    return tabs_[selected_];
}

void SGTabsViewController::addViewController(
    const std::shared_ptr<kit::ViewController>& controller) {
    if (!controller || indexOfViewController(controller) != kNotFound) return;
    controller->view()->setFrame(contentFrame());
    addChildViewController(controller);
    auto self = shared();
    if (!tabs_.empty()) {
        kit::Animation::animate(
            kTabAnimationDuration, [this, controller] { tabs_.push_back(controller); },
            [controller, self](bool) { controller->didMoveToParentViewController(self); });
        return;
    }
    controller->view()->setNeedsLayout();
    tabs_.push_back(controller);
    view()->addSubview(controller->view());
    selected_ = 0;
    followSelectedTitle();
    controller->didMoveToParentViewController(self);
}

void SGTabsViewController::showViewController(
    const std::shared_ptr<kit::ViewController>& controller) {
    showViewController(controller, indexOfViewController(controller));
}

void SGTabsViewController::showIndex(std::size_t index) {
    if (index >= tabs_.size()) return;
    showViewController(tabs_[index], index);
}

void SGTabsViewController::showViewController(
    const std::shared_ptr<kit::ViewController>& controller, std::size_t index) {
    auto current = selectedViewController();
    if (!controller || controller == current || index >= tabs_.size() ||
        tabs_[index] != controller) {
        return;
    }
    controller->view()->setFrame(contentFrame());
    controller->view()->setNeedsLayout();
    std::weak_ptr<SGTabsViewController> weak =
        std::static_pointer_cast<SGTabsViewController>(shared());
    transitionFromViewController(
        current, controller, 0, kit::AnimationOptions::none,
        [this, index] {
            selected_ = index;
            followSelectedTitle();
        },
        [weak](bool) {
            if (auto self = weak.lock()) self->updateChrome();
        });
}

void SGTabsViewController::removeViewController(
    const std::shared_ptr<kit::ViewController>& controller) {
    removeViewController(controller, indexOfViewController(controller));
}

void SGTabsViewController::removeIndex(std::size_t index) {
    if (index >= tabs_.size()) return;
    removeViewController(tabs_[index], index);
}

void SGTabsViewController::removeViewController(
    const std::shared_ptr<kit::ViewController>& controller, std::size_t index) {
    const std::size_t n = tabs_.size();
    if (!controller || index >= n || tabs_[index] != controller) return;
    if (n == 1) {
        swapCurrentViewControllerWith(std::make_shared<SGBlankController>());
        return;
    }
    const bool last = index == n - 1;
    auto neighbour = tabs_[last ? index - 1 : index + 1];
    const std::size_t selectionAfter = last ? index - 1 : index;

    neighbour->view()->setFrame(contentFrame());
    controller->willMoveToParentViewController(nullptr);
    // The neighbour takes the place of the tab on screen: the closed one when it was selected,
    // else the selected one, so that the content shown is always the selected tab's.
    auto shown = selectedViewController();
    auto from = shown && shown != neighbour ? shown : controller;
    std::weak_ptr<SGTabsViewController> weak =
        std::static_pointer_cast<SGTabsViewController>(shared());
    transitionFromViewController(
        from, neighbour, kTabAnimationDuration, kit::AnimationOptions::allowAnimatedContent,
        [this, index, selectionAfter] {
            tabs_.erase(tabs_.begin() + static_cast<std::ptrdiff_t>(index));
            selected_ = selectionAfter;
            followSelectedTitle();
        },
        [weak, controller](bool) {
            controller->removeFromParentViewController();
            if (auto self = weak.lock()) self->updateChrome();
        });
}

void SGTabsViewController::swapCurrentViewControllerWith(
    const std::shared_ptr<kit::ViewController>& controller) {
    auto present = selectedViewController();
    if (!present) {
        addViewController(controller);
        return;
    }
    if (!controller || controller->parentViewController() == shared()) return;
    controller->view()->setFrame(contentFrame());
    addChildViewController(controller);
    transitionToSwappedTab(present, controller, [this, present, controller] {
        std::replace(tabs_.begin(), tabs_.end(), present, controller);
        followSelectedTitle();
    });
}

void SGTabsViewController::updateChrome() {
    kit::Application::shared().setNetworkActivityIndicatorVisible(isLoading());
}

void SGTabsViewController::closePopover() {}

// ---- Captured media

void SGTabsViewController::downloadVideoLink(const kit::Value& userInfo) {
    kit::Value link = userInfo.isDictionary() ? userInfo[kDownloadURLKey] : kit::Value();
    KIT_LOG("getURL: %s", link.description().c_str());
    std::weak_ptr<SGTabsViewController> weak =
        std::static_pointer_cast<SGTabsViewController>(shared());
    kit::mainQueue()->async([weak, link] {
        if (auto self = weak.lock()) self->callDownloadVideoLink(link);
    });
}

void SGTabsViewController::showVideoLinks(const kit::Value& userInfo) {
    kit::Value link = userInfo.isDictionary() ? userInfo[kDownloadURLKey] : kit::Value();
    std::weak_ptr<SGTabsViewController> weak =
        std::static_pointer_cast<SGTabsViewController>(shared());
    kit::mainQueue()->async([weak, link] {
        if (auto self = weak.lock()) self->callShowVideoLink(link);
    });
}

// ---- View lifecycle and rotation

void SGTabsViewController::loadView() {
    SGBrowserViewController::loadView();
    const double width = view()->bounds().width();
    headerView_ = std::make_shared<kit::View>(kit::Rect{0, kHeaderTop, width, kHeaderHeight});
    headerView_->setAutoresizingMask(kit::Autoresizing::flexibleWidth);
    headerView_->setBackgroundColor(kit::Color::clearColor());

    // Where the toolbar's address field will stand: 145 points in, 145 short of the right edge,
    // centred in the toolbar's 44-point row.
    addressField_ = std::make_shared<kit::TextField>(kit::Rect{145, 7, width - 290, 30});
    addressField_->setAutoresizingMask(kit::Autoresizing::flexibleWidth);
    addressField_->setPlaceholder(kit::localized(kAddressPlaceholder));
    addressField_->setKeyboardType(kit::KeyboardType::asciiCapable);
    addressField_->setAutocapitalizationType(kit::TextAutocapitalization::none);
    addressField_->setAutocorrectionType(kit::TextAutocorrection::no);
    addressField_->setBorderStyle(kit::TextBorderStyle::roundedRect);
    addressField_->setClearButtonMode(kit::TextFieldViewMode::whileEditing);
    addressField_->setReturnKeyType(kit::ReturnKeyType::go);
    std::weak_ptr<SGTabsViewController> weak =
        std::static_pointer_cast<SGTabsViewController>(shared());
    kit::TextField::Delegate delegate;
    delegate.shouldReturn = [weak](kit::TextField& field) {
        auto self = weak.lock();
        return self ? self->addressFieldReturned(field) : true;
    };
    addressField_->setDelegate(std::move(delegate));

    // Where the tab strip will stand, the selected tab's title as its tab would show it.
    titleLabel_ = std::make_shared<kit::Label>(kit::Rect{0, 44, width - 40, 35});
    titleLabel_->setAutoresizingMask(kit::Autoresizing::flexibleWidth);
    titleLabel_->setFont(kit::Font::boldSystemFont(12));
    titleLabel_->setTextAlignment(kit::TextAlignment::center);
    titleLabel_->setLineBreakMode(kit::LineBreakMode::truncateTail);

    headerView_->addSubview(titleLabel_);
    headerView_->addSubview(addressField_);
    view()->addSubview(headerView_);
    followSelectedTitle();
}

void SGTabsViewController::viewDidLoad() {
    SGBrowserViewController::viewDidLoad();
    // The notifications come on the posting thread, which the observer must not hold up: it
    // only reads the user info and sends the link to the main thread.
    std::weak_ptr<SGTabsViewController> weak =
        std::static_pointer_cast<SGTabsViewController>(shared());
    auto center = kit::NotificationCenter::defaultCenter();
    downloadVideoLinkObservation_ = center->addObserver(
        kDownloadVideoLinkNotification, nullptr, [weak](const kit::Notification& note) {
            if (auto self = weak.lock()) self->downloadVideoLink(note.userInfo());
        });
    showVideoLinksObservation_ = center->addObserver(kShowVideoLinksNotification, nullptr,
                                                     [weak](const kit::Notification& note) {
                                                         if (auto self = weak.lock())
                                                             self->showVideoLinks(note.userInfo());
                                                     });
}

void SGTabsViewController::viewWillAppear(bool animated) {
    SGBrowserViewController::viewWillAppear(animated);
    fitSelectedView();
}

void SGTabsViewController::willAnimateRotationToInterfaceOrientation(
    kit::InterfaceOrientation orientation, double duration) {
    SGBrowserViewController::willAnimateRotationToInterfaceOrientation(orientation, duration);
    fitSelectedView();
}

unsigned SGTabsViewController::supportedInterfaceOrientations() const {
    return kit::InterfaceOrientationMask::all;
}

std::shared_ptr<SGTabsViewController> tabsViewController(const kit::ViewController& controller) {
    return std::dynamic_pointer_cast<SGTabsViewController>(controller.parentViewController());
}

}  // namespace tavrin
