/*
 * Builds a plain composer screen whose label shows the recipients, subject and body as text. The
 * setters store their value and call refresh, which rewrites the label once loadView has made it.
 * Both bar buttons lead to finish, which reports one result to the delegate and leaves the screen
 * up.
 */
#include "kit/ui/MailComposeViewController.h"

#include "kit/ui/BarButtonItem.h"
#include "kit/ui/DeviceProfile.h"
#include "kit/ui/Label.h"
#include "kit/ui/NavigationBar.h"
#include "kit/ui/NavigationItem.h"
#include "kit/ui/UIThread.h"

namespace kit {

namespace {
// One flag for the whole process, so a value set by one test stays for the next until it is set
// back.
bool& canSend() {
    static bool c = false;
    return c;
}
}  // namespace

bool MailComposeViewController::canSendMail() {
    return canSend();
}
void MailComposeViewController::setCanSendMail(bool can) {
    canSend() = can;
}

MailComposeViewController::MailComposeViewController() {
    setModalPresentationStyle(ModalPresentationStyle::pageSheet);
    setTitle("New Message");
}

void MailComposeViewController::loadView() {
    Rect screen = ui::screenBounds();
    auto root = std::make_shared<View>(screen);
    root->setBackgroundColor(Color::whiteColor());
    root->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    auto bar = std::make_shared<NavigationBar>(Rect{0, 0, screen.width(), 44});
    auto item = navigationItem();
    // The buttons' actions hold the controller weakly, since the controller's own item keeps them
    // alive and a strong capture would close a cycle.
    std::weak_ptr<MailComposeViewController> weak =
        std::static_pointer_cast<MailComposeViewController>(shared());
    item->setLeftBarButtonItem(
        BarButtonItem::makeSystem(BarButtonSystemItem::cancel, [weak](BarButtonItem&) {
            if (auto m = weak.lock()) m->finish(MailComposeResult::cancelled);
        }));
    item->setRightBarButtonItem(
        BarButtonItem::makeTitled("Send", BarButtonItemStyle::done, [weak](BarButtonItem&) {
            if (auto m = weak.lock()) m->finish(MailComposeResult::sent);
        }));
    bar->setItems({item});
    root->addSubview(bar);
    // Starts 10 points below the 44-point bar and ends 10 above the bottom: on a 480-point screen
    // it spans 54 to 470.
    summary_ = std::make_shared<Label>(Rect{10, 54, screen.width() - 20, screen.height() - 64});
    summary_->setNumberOfLines(0);
    summary_->setAutoresizingMask(Autoresizing::flexibleWidth | Autoresizing::flexibleHeight);
    root->addSubview(summary_);
    setView(root);
    // Shows values that were set before the view existed, when refresh had no label to write to.
    refresh();
}

void MailComposeViewController::refresh() {
    if (!summary_) return;
    std::string to;
    for (auto& r : to_) to += (to.empty() ? "" : ", ") + r;
    summary_->setText("To: " + to + "\nSubject: " + subject_ + "\n\n" + body_);
}

void MailComposeViewController::finish(MailComposeResult result, std::optional<Error> error) {
    KIT_UI_ASSERT_MAIN_THREAD();
    // The flag is set before the delegate is called, so a finish from inside the callback returns
    // here.
    if (finished_) return;
    finished_ = true;
    // Keeps the controller alive through the callback, in which the delegate may drop the last
    // other reference.
    auto keep = shared();
    if (delegate_.didFinishWithResult)
        delegate_.didFinishWithResult(*this, result, std::move(error));
}

}  // namespace kit
