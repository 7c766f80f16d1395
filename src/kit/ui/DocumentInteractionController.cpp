/*
 * Keeps track of which presentation is shown and records each accepted request, without drawing
 * anything. A present call sets shown_ and appends a record; the matching dismiss call resets
 * shown_ first and then tells the delegate, so the delegate already sees none. The dismiss calls
 * need the controller to be owned by a shared_ptr, as interactionControllerWithURL arranges.
 */
#include "kit/ui/DocumentInteractionController.h"

#include "kit/ui/UIThread.h"
#include "kit/ui/ViewController.h"

namespace kit {

std::shared_ptr<DocumentInteractionController>
DocumentInteractionController::interactionControllerWithURL(URL url) {
    return std::make_shared<DocumentInteractionController>(std::move(url));
}

bool DocumentInteractionController::presentPreviewAnimated(bool) {
    KIT_UI_ASSERT_MAIN_THREAD();
    auto d = delegate();
    auto parent = d ? d->documentInteractionControllerViewControllerForPreview(*this) : nullptr;
    // A missing delegate and a delegate without a parent are refused alike, before any state or
    // record changes.
    if (!parent)
        return false;
    shown_ = Presentation::preview;
    previewParent_ = parent;
    records_.push_back({Presentation::preview, url_.absoluteString(), false});
    return true;
}

bool DocumentInteractionController::presentOpenInMenuFromBarButtonItem(
    const std::shared_ptr<BarButtonItem>& item, bool) {
    KIT_UI_ASSERT_MAIN_THREAD();
    shown_ = Presentation::openInMenu;
    // The item itself is not kept, only whether there was one; a null item still presents the
    // menu.
    records_.push_back({Presentation::openInMenu, url_.absoluteString(), item != nullptr});
    return true;
}

bool DocumentInteractionController::presentOptionsMenuFromBarButtonItem(
    const std::shared_ptr<BarButtonItem>& item, bool) {
    KIT_UI_ASSERT_MAIN_THREAD();
    shown_ = Presentation::optionsMenu;
    records_.push_back({Presentation::optionsMenu, url_.absoluteString(), item != nullptr});
    return true;
}

void DocumentInteractionController::dismissPreviewAnimated(bool) {
    KIT_UI_ASSERT_MAIN_THREAD();
    if (shown_ != Presentation::preview)
        return;
    shown_ = Presentation::none;
    previewParent_.reset();
    // The delegate may let go of this controller while it hears the news.
    auto self = shared_from_this();
    if (auto d = delegate())
        d->documentInteractionControllerDidEndPreview(*this);
}

void DocumentInteractionController::dismissMenuAnimated(bool) {
    KIT_UI_ASSERT_MAIN_THREAD();
    // The kind is saved before the reset because it decides which delegate method is called.
    Presentation was = shown_;
    // A shown preview is left alone here, and a second dismissal sends no second message.
    if (was != Presentation::openInMenu && was != Presentation::optionsMenu)
        return;
    shown_ = Presentation::none;
    auto self = shared_from_this();
    if (auto d = delegate()) {
        if (was == Presentation::optionsMenu)
            d->documentInteractionControllerDidDismissOptionsMenu(*this);
        else
            d->documentInteractionControllerDidDismissOpenInMenu(*this);
    }
}

}  // namespace kit
