#include "Weave/AccountHelp.h"

#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "Weave/SyncScreenParts.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/Locale.h"
#include "kit/foundation/URL.h"
#include "kit/foundation/Localization.h"
#include "kit/net/HTTPURLResponse.h"
#include "kit/net/URLConnection.h"
#include "kit/net/URLConnectionDelegate.h"
#include "kit/net/URLRequest.h"
#include "kit/ui/NavigationController.h"
#include "kit/ui/NibRegistry.h"

namespace tavrin {

namespace {

std::string partHeader(const char* field) {
    return std::string("Content-Disposition: form-data; name=\"") + field + "\"\r\n\r\n";
}

void report(const std::string& title, const std::string& message) {
    WeaveService::performOnMainThread([info = kit::Value::dictionary(
                                           {{kErrorAlertTitleKey, title},
                                            {kErrorAlertMessageKey, message}})](WeaveService& s) {
        s.reportErrorWithInfo(info);
    });
}

}  // namespace

// Hears the form's answer and hands its status (0 for a failure) to the screen.
class AccountHelp::Reply : public kit::URLConnectionDelegate {
  public:
    explicit Reply(std::weak_ptr<AccountHelp> screen) : screen_(std::move(screen)) {}
    void didReceiveResponse(kit::URLConnection&,
                            const std::shared_ptr<const kit::URLResponse>& response) override {
        if (auto http = std::dynamic_pointer_cast<const kit::HTTPURLResponse>(response))
            status_ = http->statusCode();
    }
    void didFinishLoading(kit::URLConnection&) override { done(status_); }
    void didFailWithError(kit::URLConnection&, const kit::Error&) override { done(0); }

  private:
    void done(int status) {
        if (auto screen = screen_.lock()) screen->finished(status);
    }
    std::weak_ptr<AccountHelp> screen_;
    int status_ = 0;
};

AccountHelp::AccountHelp() : kit::ViewController(kNibName) { registerNibs(); }

void AccountHelp::registerNibs() {
    if (kit::NibRegistry::hasNib(kNibName)) return;
    kit::NibRegistry::registerNib(kNibName, [](kit::ViewController& owner) {
        auto& self = dynamic_cast<AccountHelp&>(owner);
        auto view = syncscreens::screenView();
        self.emailAddr = std::make_shared<kit::TextField>(kit::Rect{20, 40, 500, 31});
        self.emailAddr->setBorderStyle(kit::TextBorderStyle::roundedRect);
        self.emailAddr->setPlaceholder(kit::localized("Email address"));
        self.emailAddr->setKeyboardType(kit::KeyboardType::emailAddress);
        self.emailAddr->setAutocapitalizationType(kit::TextAutocapitalization::none);
        self.emailAddr->setAutocorrectionType(kit::TextAutocorrection::no);
        self.emailAddr->setAutoresizingMask(kit::Autoresizing::flexibleWidth);
        view->addSubview(self.emailAddr);
        syncscreens::addButton(*view, kit::localized("Send"), {170, 90, 200, 44},
                               syncscreens::action(owner, &AccountHelp::sendEmail));
        return view;
    });
}

void AccountHelp::viewWillAppear(bool animated) { kit::ViewController::viewWillAppear(animated); }

std::string AccountHelp::formBoundary(const std::string& dateText) {
    return "FFH" + dateText + "HFF";
}

std::string AccountHelp::formBody(const std::string& boundary, const std::string& email,
                                  const std::string& locale) {
    return "\r\n\r\n--" + boundary + "\r\n" + partHeader("email") + email + "\r\n--" + boundary +
           "\r\n" + partHeader("locale") + locale + "\r\n--" + boundary + "\r\n" +
           partHeader("campaign") + "firefox-home-instructions" + "\r\n--" + boundary + "--\r\n";
}

kit::Value AccountHelp::alertForStatus(int status) {
    std::string title;
    std::string message;
    if (status == 201) {
        title = kit::localized("Thank you!");
        message = kit::localized("Instructions are on the way");
    } else if (status == 409) {
        title = kit::localized("Duplicate");
        message = kit::localized("That email address has already been submitted");
    } else {
        title = "Problem";
        message = kit::localized("Unable to submit your email, please try again later (%d)");
        const auto at = message.find("%d");
        if (at != std::string::npos) message.replace(at, 2, std::to_string(status));
    }
    return kit::Value::dictionary({{kErrorAlertTitleKey, title}, {kErrorAlertMessageKey, message}});
}

void AccountHelp::sendEmail() {
    if (connection_) return;
    auto service = gWeaveService.lock();
    if (service && !service->canConnectToInternet()) {
        report(kit::localized("Cannot Submit"), kit::localized("No internet connection available"));
        finished(-1);
        return;
    }
    const auto endpoint = Riruzoze::getURIForKey(kEmailSubmitPath);
    const auto url = endpoint ? kit::URL::URLWithString(*endpoint) : std::nullopt;
    if (!url) {
        finished(0);
        return;
    }
    const std::string boundary = formBoundary(kit::Date::now().description());
    kit::URLRequest request(*url);
    request.setHTTPMethod("POST");
    request.setValue("multipart/form-data; boundary=" + boundary, "Content-Type");
    const std::string body = formBody(boundary, emailAddr ? emailAddr->text() : std::string(),
                                      kit::Locale::currentLocaleIdentifier());
    request.setHTTPBody(kit::Data(body));
    auto self = std::static_pointer_cast<AccountHelp>(shared());
    connection_ = kit::URLConnection::connectionWithRequest(std::move(request),
                                                            std::make_shared<Reply>(self));
}

void AccountHelp::finished(int status) {
    connection_.reset();
    if (status >= 0) {
        const auto info = alertForStatus(status);
        WeaveService::performOnMainThread([info](WeaveService& s) { s.reportErrorWithInfo(info); });
    }
    if (emailAddr) emailAddr->resignFirstResponder();
    if (auto nav = navigationController()) nav->popViewController(true);
}

kit::InterfaceOrientation AccountHelp::preferredInterfaceOrientationForPresentation() const {
    return kit::InterfaceOrientation::portrait;
}

bool AccountHelp::shouldAutorotateToInterfaceOrientation(kit::InterfaceOrientation o) const {
    return syncscreens::shouldAutorotate(o);
}

}  // namespace tavrin
