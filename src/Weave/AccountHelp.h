#pragma once

// Account help: posts an e-mail address to the sync service's help form ("Email Submit"), which
// mails the sign-in instructions. The form goes out through the URL-loading system without
// blocking the screen; the answer's status picks the alert, and the screen pops once the answer
// or the failure has arrived. A second send while one is under way is ignored. Its layout is the
// interface "AccountHelp". Main thread.

#include <memory>
#include <string>

#include "kit/foundation/Data.h"
#include "kit/foundation/Value.h"
#include "kit/ui/TextField.h"
#include "kit/ui/ViewController.h"

namespace kit {
class URLConnection;
}

namespace tavrin {

class AccountHelp : public kit::ViewController {
  public:
    static constexpr const char* kNibName = "AccountHelp";

    AccountHelp();
    std::string className() const override { return "AccountHelp"; }
    static void registerNibs();

    void viewWillAppear(bool animated) override;

    // The send button.
    void sendEmail();
    // Whether a form is under way.
    bool isSending() const { return static_cast<bool>(connection_); }

    kit::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;
    bool shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) const override;

    // The help form: the multipart body for `email` and `locale` between `boundary`s.
    static std::string formBody(const std::string& boundary, const std::string& email,
                                const std::string& locale);
    // The boundary for the date text `dateText`.
    static std::string formBoundary(const std::string& dateText);
    // The alert for an answer's status (0: no answer), as an error alert description.
    static kit::Value alertForStatus(int status);

    std::shared_ptr<kit::TextField> emailAddr;

  private:
    class Reply;
    void finished(int status);

    std::shared_ptr<kit::URLConnection> connection_;
};

}  // namespace tavrin
