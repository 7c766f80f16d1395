#pragma once
// kit::TextField: a one-line editable text, the keyboard's target while it
// is its window's first responder.
//
// Editing follows the platform's order. Becoming first responder asks the
// delegate's shouldBeginEditing, then calls didBeginEditing and sends
// editingDidBegin; the input accessory view (if any) then sits across the
// window above the keyboard, and the window posts the keyboard's did-show
// notification (Keyboard.h; did-hide when editing ends). Each edit from the
// keyboard (`insertText`, `deleteBackward`) replaces the selection (or, for a delete with an empty
// selection, the character before the caret): the delegate's shouldChange
// gets the range and the replacement first and may refuse; an applied edit
// moves the caret behind the replacement and sends editingChanged. The
// clear button asks shouldClear; return asks shouldReturn and, when it
// answers yes, sends editingDidEndOnExit (which ends editing when some
// action listens to it). Resigning asks shouldEndEditing, then calls
// didEndEditing and sends editingDidEnd. Setting the text in code sends
// nothing and puts the caret at the end.
//
// Ranges count UTF-16 code units, as the platform's do. Subview 0 is the
// background view the border style draws (a rounded white box for
// `roundedRect`), which screens may fade; the left, right and clear-button
// views follow it. Main thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/ui/Control.h"
#include "kit/ui/Font.h"
#include "kit/ui/Image.h"
#include "kit/ui/KeyInput.h"

namespace kit {

class Button;

// A range of UTF-16 code units.
struct TextRange {
    std::size_t location = 0;
    std::size_t length = 0;
    bool operator==(const TextRange&) const = default;
};

enum class TextBorderStyle { none, line, bezel, roundedRect };
// When an overlay (clear button, left or right view) shows.
enum class TextFieldViewMode { never, whileEditing, unlessEditing, always };
enum class KeyboardType {
    defaultType,
    asciiCapable,
    numbersAndPunctuation,
    URL,
    numberPad,
    phonePad,
    namePhonePad,
    emailAddress,
    decimalPad,
    webSearch
};
enum class ReturnKeyType {
    defaultType,
    go,
    google,
    join,
    next,
    route,
    search,
    send,
    yahoo,
    done,
    emergencyCall
};
enum class TextAutocapitalization { none, words, sentences, allCharacters };
enum class TextAutocorrection { defaultType, no, yes };
enum class KeyboardAppearance { defaultAppearance, dark, light };

class TextField : public Control, public KeyInput {
  public:
    // Optional delegate calls: an empty member means the delegate does not
    // answer. The field keeps the members, so they should hold their
    // object weakly (the platform's delegates are weak).
    struct Delegate {
        std::function<bool(TextField&)> shouldBeginEditing;
        std::function<void(TextField&)> didBeginEditing;
        std::function<bool(TextField&)> shouldEndEditing;
        std::function<void(TextField&)> didEndEditing;
        std::function<bool(TextField&, TextRange range, const std::string& replacement)>
            shouldChange;
        std::function<bool(TextField&)> shouldClear;
        std::function<bool(TextField&)> shouldReturn;
    };

    explicit TextField(const Rect& frame = {});
    ~TextField() override;
    std::string className() const override { return "TextField"; }
    std::vector<std::string> debugDetails() const override;
    std::string accessibilityLabel() const override;

    // ---- content
    const std::string& text() const override { return text_; }
    // Sets the text without asking the delegate or sending events.
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string p);
    const Font& font() const { return font_; }
    void setFont(const Font& f);
    Color textColor() const { return textColor_; }
    void setTextColor(const Color& c);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool a);
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double s) { minimumFontSize_ = s; }

    // ---- appearance
    TextBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextBorderStyle s);
    std::shared_ptr<Image> background() const { return background_; }
    void setBackground(std::shared_ptr<Image> image);
    TextFieldViewMode clearButtonMode() const { return clearButtonMode_; }
    void setClearButtonMode(TextFieldViewMode m);
    std::shared_ptr<View> rightView() const { return rightView_; }
    void setRightView(std::shared_ptr<View> v);
    TextFieldViewMode rightViewMode() const { return rightViewMode_; }
    void setRightViewMode(TextFieldViewMode m);
    std::shared_ptr<View> leftView() const { return leftView_; }
    void setLeftView(std::shared_ptr<View> v);
    TextFieldViewMode leftViewMode() const { return leftViewMode_; }
    void setLeftViewMode(TextFieldViewMode m);
    // The view shown above the keyboard while editing.
    std::shared_ptr<View> inputAccessoryView() const { return inputAccessoryView_; }
    void setInputAccessoryView(std::shared_ptr<View> v);
    // Subview 0: the border style's background (drawn with this view's
    // alpha and hiding, so fading it fades the box).
    std::shared_ptr<View> backgroundView() const { return backgroundView_; }

    // ---- keyboard traits (recorded; the headless keyboard types anything)
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType k) { keyboardType_ = k; }
    ReturnKeyType returnKeyType() const { return returnKeyType_; }
    void setReturnKeyType(ReturnKeyType r) { returnKeyType_ = r; }
    TextAutocapitalization autocapitalizationType() const { return autocapitalization_; }
    void setAutocapitalizationType(TextAutocapitalization a) { autocapitalization_ = a; }
    TextAutocorrection autocorrectionType() const { return autocorrection_; }
    void setAutocorrectionType(TextAutocorrection a) { autocorrection_ = a; }
    KeyboardAppearance keyboardAppearance() const { return keyboardAppearance_; }
    void setKeyboardAppearance(KeyboardAppearance a) { keyboardAppearance_ = a; }
    bool isSecureTextEntry() const { return secure_; }
    void setSecureTextEntry(bool s);

    // ---- delegate
    const Delegate& delegate() const { return delegate_; }
    void setDelegate(Delegate d) { delegate_ = std::move(d); }

    // ---- editing
    bool isEditing() const override { return editing_; }
    bool canBecomeFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // The selection (an empty one is the caret).
    TextRange selectedRange() const { return selection_; }
    // Sets the selection, clamped to the text.
    void setSelectedRange(TextRange r);
    // The text's length in UTF-16 code units.
    std::size_t length() const;

    // Keyboard input: replaces the selection with `text` (see the header
    // paragraph); false when the delegate refused or the field is not editing.
    bool insertText(const std::string& text) override;
    // The backspace key; false when refused or there is nothing to delete.
    bool deleteBackward() override;
    // The clear button: asks shouldClear, empties the text, sends editingChanged.
    bool clearButtonTapped();
    // The return key: asks shouldReturn; sends editingDidEndOnExit when it answers yes.
    bool returnKeyPressed() override;
    // The keyboard's target: this field; beginning editing is becoming first responder.
    View& inputView() override { return *this; }
    bool beginEditing() override { return becomeFirstResponder(); }
    // The clear button view (made when the mode first shows it).
    std::shared_ptr<Button> clearButton() const { return clearButton_; }
    // True when the clear button shows now.
    bool isClearButtonVisible() const;

    // ---- geometry, overridable as on the platform
    virtual Rect borderRectForBounds(const Rect& bounds) const { return bounds; }
    virtual Rect textRectForBounds(const Rect& bounds) const;
    virtual Rect editingRectForBounds(const Rect& bounds) const;
    virtual Rect placeholderRectForBounds(const Rect& bounds) const {
        return textRectForBounds(bounds);
    }
    virtual Rect clearButtonRectForBounds(const Rect& bounds) const;
    virtual Rect rightViewRectForBounds(const Rect& bounds) const;
    virtual Rect leftViewRectForBounds(const Rect& bounds) const;

    // ---- drawing, overridable
    // Draws the text in `rect` (the text rect when not editing, the editing rect when editing).
    virtual void drawTextInRect(GraphicsContext& context, const Rect& rect);
    virtual void drawPlaceholderInRect(GraphicsContext& context, const Rect& rect);
    // The text as drawn (bullets for secure entry).
    std::string displayedText() const;

    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    void touchesEnded(const Touches& touches) override;

  private:
    bool modeShows(TextFieldViewMode m) const;
    bool replace(TextRange range, const std::string& replacement);
    // The text changed as a whole: the length is counted again and the known offset dropped.
    void textDidChangeWhole();
    // The byte offset in the text of UTF-16 unit `unit`; empty when `unit` falls inside a
    // character of two units (or past the end).
    std::optional<std::size_t> byteOffsetOfUnit(std::size_t unit) const;
    void updateOverlays();
    void showAccessory(bool show);

    std::string text_;
    std::string placeholder_;
    Font font_ = Font::systemFont(17);
    Color textColor_ = Color::blackColor();
    TextAlignment alignment_ = TextAlignment::left;
    bool adjustsFontSize_ = false;
    double minimumFontSize_ = 0;
    TextBorderStyle borderStyle_ = TextBorderStyle::none;
    std::shared_ptr<Image> background_;
    TextFieldViewMode clearButtonMode_ = TextFieldViewMode::never;
    std::shared_ptr<View> rightView_;
    TextFieldViewMode rightViewMode_ = TextFieldViewMode::never;
    std::shared_ptr<View> leftView_;
    TextFieldViewMode leftViewMode_ = TextFieldViewMode::never;
    std::shared_ptr<View> inputAccessoryView_;
    std::shared_ptr<View> backgroundView_;
    std::shared_ptr<Button> clearButton_;
    KeyboardType keyboardType_ = KeyboardType::defaultType;
    ReturnKeyType returnKeyType_ = ReturnKeyType::defaultType;
    TextAutocapitalization autocapitalization_ = TextAutocapitalization::sentences;
    TextAutocorrection autocorrection_ = TextAutocorrection::defaultType;
    KeyboardAppearance keyboardAppearance_ = KeyboardAppearance::defaultAppearance;
    bool secure_ = false;
    Delegate delegate_;
    bool editing_ = false;
    TextRange selection_;
    // Typing edits at the caret, so each keystroke starts where the last one ended: the
    // length in UTF-16 units and the last edit's end (as a unit and a byte offset) are kept,
    // and a keystroke costs what it inserts, not what the field holds.
    std::size_t length_ = 0;
    struct KnownOffset {
        std::size_t unit = 0;
        std::size_t byte = 0;
    };
    KnownOffset knownOffset_;
    // False after setText until the first edit writes the text out as well-formed UTF-8.
    bool wellFormed_ = true;
};

}  // namespace kit
