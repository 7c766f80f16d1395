#pragma once
// kit::TweetComposeViewController: the stand-in for the platform's tweet
// sheet. `canSendTweet` answers what a test or the console chose (no by
// default); nothing is ever posted. The sheet closes itself: "Send" or
// "Cancel" (or a test's `finish`) dismisses it and then calls the completion
// handler with the result. Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/foundation/URL.h"
#include "kit/ui/ViewController.h"

namespace kit {

class Image;
class Label;

enum class TweetComposeResult { cancelled = 0, done = 1 };

class TweetComposeViewController : public ViewController {
  public:
    using CompletionHandler = std::function<void(TweetComposeResult)>;

    static bool canSendTweet();
    static void setCanSendTweet(bool can);

    TweetComposeViewController();
    std::string className() const override { return "TweetComposeViewController"; }

    // Each returns false when the text would not fit (140 characters) or the sheet is showing.
    bool setInitialText(const std::string& text);
    bool addURL(const URL& url);
    bool addImage(std::shared_ptr<Image> image);
    const std::string& initialText() const { return text_; }
    const std::vector<URL>& urls() const { return urls_; }
    void setCompletionHandler(CompletionHandler h) { completion_ = std::move(h); }

    // Ends the sheet with `result`: it dismisses itself, then tells the handler.
    void finish(TweetComposeResult result);
    bool isFinished() const { return finished_; }

    void loadView() override;

  private:
    void refresh();
    std::string text_;
    std::vector<URL> urls_;
    std::vector<std::shared_ptr<Image>> images_;
    CompletionHandler completion_;
    bool finished_ = false;
    std::shared_ptr<Label> summary_;
};

}  // namespace kit
