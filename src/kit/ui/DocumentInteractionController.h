#pragma once
// kit::DocumentInteractionController: the platform's preview of a file and its hand-over to
// another app, standing in for both.
//
// A controller points at one file URL (it can be re-pointed). It presents a preview (in the
// controller its delegate names as the preview's parent), an open-in menu or an options menu
// from a bar button item; nothing here hands a file to any program: each presentation is
// recorded with its kind and URL for the tests and the console. Ending the preview tells the
// delegate that the preview ended; dismissing a menu tells it which menu went. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/URL.h"

namespace kit {

class BarButtonItem;
class DocumentInteractionController;
class ViewController;

class DocumentInteractionControllerDelegate {
  public:
    virtual ~DocumentInteractionControllerDelegate() = default;
    // The controller a preview is shown in; none refuses the preview.
    virtual std::shared_ptr<ViewController> documentInteractionControllerViewControllerForPreview(
        DocumentInteractionController&) {
        return {};
    }
    virtual void documentInteractionControllerDidEndPreview(DocumentInteractionController&) {}
    virtual void documentInteractionControllerDidDismissOptionsMenu(DocumentInteractionController&) {}
    virtual void documentInteractionControllerDidDismissOpenInMenu(DocumentInteractionController&) {}
};

class DocumentInteractionController
    : public std::enable_shared_from_this<DocumentInteractionController> {
  public:
    enum class Presentation { none, preview, openInMenu, optionsMenu };
    // One presentation as it was asked: its kind and the file.
    struct Record {
        Presentation kind;
        std::string url;
        bool fromBarButtonItem;
    };

    // A controller for the file at `url`.
    static std::shared_ptr<DocumentInteractionController> interactionControllerWithURL(URL url);
    explicit DocumentInteractionController(URL url) : url_(std::move(url)) {}

    const URL& url() const { return url_; }
    void setURL(URL url) { url_ = std::move(url); }
    std::shared_ptr<DocumentInteractionControllerDelegate> delegate() const {
        return delegate_.lock();
    }
    void setDelegate(std::weak_ptr<DocumentInteractionControllerDelegate> d) {
        delegate_ = std::move(d);
    }

    // Shows the preview in the delegate's preview parent; false when it names none.
    bool presentPreviewAnimated(bool animated);
    // Shows the open-in menu / the options menu by `item`; true (the menus always show).
    bool presentOpenInMenuFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item,
                                            bool animated);
    bool presentOptionsMenuFromBarButtonItem(const std::shared_ptr<BarButtonItem>& item,
                                             bool animated);
    // Ends the preview (the delegate hears of it); nothing when none is shown.
    void dismissPreviewAnimated(bool animated);
    // Takes the menu away (the delegate hears which); nothing when none is shown.
    void dismissMenuAnimated(bool animated);

    // What is shown now.
    Presentation presentation() const { return shown_; }
    // The controller the preview is shown in, while it is shown.
    std::shared_ptr<ViewController> previewParent() const { return previewParent_.lock(); }
    // Every presentation so far, oldest first.
    const std::vector<Record>& records() const { return records_; }

  private:
    URL url_;
    std::weak_ptr<DocumentInteractionControllerDelegate> delegate_;
    Presentation shown_ = Presentation::none;
    std::weak_ptr<ViewController> previewParent_;
    std::vector<Record> records_;
};

}  // namespace kit
