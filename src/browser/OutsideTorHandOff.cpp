#include "browser/OutsideTorHandOff.h"

#include "kit/device/Application.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/ui/AlertView.h"

namespace tavrin {

std::shared_ptr<kit::AlertView> OutsideTorHandOff::confirm(const kit::URL& url,
                                                           kit::WebViewNavigationType type) {
    if (type != kit::WebViewNavigationType::LinkClicked) {
        KIT_LOG("Not handed to another app (no click): %s", url.absoluteString().c_str());
        return {};
    }
    kit::AlertView::Delegate delegate;
    delegate.clickedButtonAtIndex = [url](kit::AlertView& alert, int index) {
        if (index != alert.cancelButtonIndex()) kit::Application::shared().openURL(url);
    };
    auto alert = std::make_shared<kit::AlertView>(
        kit::localized(kTitle), url.absoluteString() + "\n" + kit::localized(kExplanation),
        delegate, kit::localized(kCancelButton),
        std::vector<std::string>{kit::localized(kOpenButton)});
    alert->show();
    return alert;
}

}  // namespace tavrin
