#include "kit/ui/TweetComposeViewController.h"

#include "kit/ui/BarButtonItem.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/UIThread.h"

namespace kit {

namespace {
bool& canTweet() {
    static bool c = false;
    return c;
}
}  // namespace

bool TweetComposeViewController::canSendTweet() {
    return canTweet();
}
void TweetComposeViewController::setCanSendTweet(bool can) {
    canTweet() = can;
}

TweetComposeViewController::TweetComposeViewController() {
    setModalPresentationStyle(ModalPresentationStyle::formSheet);
    setTitle("Tweet");
}

bool TweetComposeViewController::setInitialText(const std::string& text) {
    if (isVisible() || text.size() > 140) return false;
    text_ = text;
    refresh();
    return true;
}

bool TweetComposeViewController::addURL(const URL& url) {
    if (isVisible()) return false;
    urls_.push_back(url);
    refresh();
    return true;
}

bool TweetComposeViewController::addImage(std::shared_ptr<Image> image) {
    if (isVisible() || !image) return false;
    images_.push_back(std::move(image));
    return true;
}

void TweetComposeViewController::loadView() {
    auto root = std::make_shared<View>(Rect{0, 0, 540, 300});
    root->setBackgroundColor(Color::whiteColor());
    auto bar = std::make_shared<NavigationBar>(Rect{0, 0, 540, 44});
    auto item = navigationItem();
    std::weak_ptr<TweetComposeViewController> weak =
        std::static_pointer_cast<TweetComposeViewController>(shared());
    item->setLeftBarButtonItem(
        BarButtonItem::makeSystem(BarButtonSystemItem::cancel, [weak](BarButtonItem&) {
            if (auto t = weak.lock()) t->finish(TweetComposeResult::cancelled);
        }));
    item->setRightBarButtonItem(
        BarButtonItem::makeTitled("Send", BarButtonItemStyle::done, [weak](BarButtonItem&) {
            if (auto t = weak.lock()) t->finish(TweetComposeResult::done);
        }));
    bar->setItems({item});
    root->addSubview(bar);
    summary_ = std::make_shared<Label>(Rect{10, 54, 520, 236});
    summary_->setNumberOfLines(0);
    root->addSubview(summary_);
    setView(root);
    refresh();
}

void TweetComposeViewController::refresh() {
    if (!summary_) return;
    std::string text = text_;
    for (auto& u : urls_) text += (text.empty() ? "" : " ") + u.absoluteString();
    summary_->setText(text);
}

void TweetComposeViewController::finish(TweetComposeResult result) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (finished_) return;
    finished_ = true;
    auto self = std::static_pointer_cast<TweetComposeViewController>(shared());
    auto done = [self, result] {
        if (self->completion_) self->completion_(result);
    };
    if (presentingViewController()) {
        dismissViewController(true, done);
    } else {
        done();
    }
}

}  // namespace kit
