/*
 * Makes room for long button titles by changing font and frame according to a language code that
 * the caller passes in. The changes are relative to the button's current state, so each button
 * should be adjusted once: a second call would shrink and move it again.
 */
#include "Weave/SyncLanguageAdjustments.h"

#include "kit/foundation/Locale.h"
#include "kit/ui/Label.h"

namespace tavrin::syncscreens {

namespace {

void shrinkTitle(kit::Button& button, double points) {
    auto label = button.titleLabel();
    label->setFont(label->font().withSize(label->font().pointSize() - points));
}

}  // namespace

std::string firstPreferredLanguage() {
    auto languages = kit::Locale::preferredLanguages();
    return languages.empty() ? std::string() : languages.front();
}

void adjustWelcomeButton(kit::Button& button, const std::string& language) {
    if (language == "ru" || language == "id") shrinkTitle(button, 2);
}

void adjustManualSetupButton(kit::Button& button, const std::string& language) {
    const bool wider = language == "tr" || language == "ru" || language == "fr";
    const bool taller = language == "fr" || language == "id" || language == "pt";
    if (!wider && !taller) return;
    shrinkTitle(button, 1.5);
    kit::Rect frame = button.frame();
    if (wider) {
        // Moving left by half of the added width keeps the centre: x 100 and width 200 become 96
        // and 208, both centred on 200.
        frame.origin.x -= 4;
        frame.size.width += 8;
    }
    if (taller) {
        auto label = button.titleLabel();
        label->setLineBreakMode(kit::LineBreakMode::wordWrap);
        label->setTextAlignment(kit::TextAlignment::center);
        label->setNumberOfLines(2);
        // The same halving keeps the vertical centre while a second line gets its room.
        frame.origin.y -= 4;
        frame.size.height += 8;
    }
    button.setFrame(frame);
}

}  // namespace tavrin::syncscreens
