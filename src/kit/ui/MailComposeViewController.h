#pragma once
// kit::MailComposeViewController: the stand-in for the platform's mail
// composer. Nothing here can send mail: `canSendMail` answers what a test or
// the console chose (no by default), and the composer ends with the result
// its user (the driver's taps on "Send" or "Cancel") or a test's `finish`
// picks, which the delegate hears. The composer never dismisses itself: its
// delegate does, as on the platform. Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/foundation/Error.h"
#include "kit/ui/ViewController.h"

namespace kit {

class Label;
class NavigationBar;

enum class MailComposeResult { cancelled = 0, saved = 1, sent = 2, failed = 3 };

class MailComposeViewController : public ViewController {
  public:
    struct Delegate {
        std::function<void(MailComposeViewController&, MailComposeResult, std::optional<Error>)>
            didFinishWithResult;
    };

    // Whether the device has a mail account; set by tests and the console.
    static bool canSendMail();
    static void setCanSendMail(bool can);

    MailComposeViewController();
    std::string className() const override { return "MailComposeViewController"; }

    void setDelegate(Delegate d) { delegate_ = std::move(d); }
    const std::string& subject() const { return subject_; }
    void setSubject(std::string s) { subject_ = std::move(s), refresh(); }
    const std::vector<std::string>& toRecipients() const { return to_; }
    void setToRecipients(std::vector<std::string> to) { to_ = std::move(to), refresh(); }
    const std::string& messageBody() const { return body_; }
    bool isHTML() const { return html_; }
    void setMessageBody(std::string body, bool isHTML) {
        body_ = std::move(body), html_ = isHTML, refresh();
    }

    // Ends the composition with `result` (once; later calls do nothing).
    void finish(MailComposeResult result, std::optional<Error> error = std::nullopt);
    bool isFinished() const { return finished_; }

    void loadView() override;

  private:
    void refresh();
    Delegate delegate_;
    std::string subject_;
    std::vector<std::string> to_;
    std::string body_;
    bool html_ = false;
    bool finished_ = false;
    std::shared_ptr<Label> summary_;
};

}  // namespace kit
