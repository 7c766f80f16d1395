// The page's downloads: the answers of its side probes (whether a file the web view was not
// allowed to open is downloaded, offered in the media menu, or left alone), the downloads it
// hands to the download queue, and the "Save File As:" box through which the user names one.
// The cached stream shares the side-connection answers; its half is in
// SGWebViewControllerStreaming.cpp.
#include <exception>

#include "browser/FileTypePatterns.h"
#include "browser/SGWebViewController.h"
#include "downloads/Download.h"
#include "downloads/DownloadManager.h"
#include "downloads/SafeDownloadFilename.h"
#include "kit/device/Application.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Strings.h"
#include "kit/net/URLConnection.h"
#include "kit/net/URLResponse.h"
#include "kit/ui/AlertView.h"
#include "kit/ui/TextField.h"
#include "kit/ui/Toast.h"
#include "kit/web/WebView.h"

namespace tavrin {
namespace {

using Pattern = FileTypePatterns::Pattern;

bool isHTML(const std::optional<std::string>& mimeType) {
    return mimeType && kit::lowercase(*mimeType) == "text/html";
}

}  // namespace

std::string SGWebViewController::documentsDirectory() {
    return kit::Sandbox::documentsDirectory();
}

std::string SGWebViewController::pathExtensionOfText(std::string_view text) {
    const std::string last = lastPathComponentOfText(text);
    const auto dot = last.rfind('.');
    return dot == std::string::npos ? std::string() : last.substr(dot + 1);
}

// ---- Which role a side connection's answer has

bool SGWebViewController::isRunningStream(const kit::URLConnection& connection) const {
    return stream_ && stream_->connection && stream_->connection.get() == &connection;
}

void SGWebViewController::endProbe(kit::URLConnection& connection) {
    connection.cancel();
    if (connection_.get() == &connection) connection_.reset();
    // A probe that ends by a decision ends the activity it showed, unless a stream still runs.
    if (!stream_ || !stream_->connection) {
        kit::Application::shared().setNetworkActivityIndicatorVisible(false);
    }
}

void SGWebViewController::takeResponse(const kit::URLResponse& response, bool stream) {
    KIT_LOG("didReceiveResponse:%s", response.url().absoluteString().c_str());
    if (auto webView = webView_.lock()) {
        savedLocation_ = webView->stringByEvaluatingJavaScriptFromString("window.location.href");
    }
    // A probe's length is not the running stream's.
    if (stream || !stream_ || !stream_->connection) {
        const std::int64_t expected = response.expectedContentLength();
        totalFileSize_ = expected > 0 ? expected : kDefaultTotalFileSize;
    }
    if (isViewLoaded()) kit::Toast::hideToastActivity(*view());
}

void SGWebViewController::didReceiveResponse(
    kit::URLConnection& connection, const std::shared_ptr<const kit::URLResponse>& response) {
    if (!response) return;
    if (isRunningStream(connection)) {
        streamDidReceiveResponse(*response);
        return;
    }
    const std::string& address = response->url().absoluteString();
    takeResponse(*response, false);
    const auto& mimeType = response->MIMEType();
    const std::string suggested = response->suggestedFilename();
    if (!isHTML(mimeType) && FileTypePatterns::search(Pattern::ProbedFile, address)) {
        endProbe(connection);
        downloadFileWithURL(response->url(), lastPathComponentOfText(address));
        return;
    }
    if (httpBodyForSubmit_ && FileTypePatterns::search(Pattern::ProbedFile, suggested)) {
        endProbe(connection);
        KIT_LOG("downloadMimeFileWithPost:%s", address.c_str());
        if (newRequest_) downloadFileWithPost(*newRequest_, response->url(), suggested);
        return;
    }
    if (!isHTML(mimeType)) {
        if (mimeType && mimeType->find("video") != std::string::npos) {
            KIT_LOG("I found something.");
            endProbe(connection);
            downloadFileWithURL(response->url(), suggested);
            return;
        }
        if (!httpBodyForSubmit_ && FileTypePatterns::search(Pattern::ProbedFile, suggested)) {
            if (isViewLoaded()) kit::Toast::hideToastActivity(*view());
            // The failed load of this very address is already being handled.
            if (errorURL_ == address) return;
            endProbe(connection);
            KIT_LOG("httpBodyForSubmit is nil");
            KIT_LOG("downloadMimeFile:%s", address.c_str());
            downloadFileWithURL(response->url(), suggested);
            return;
        }
    }
    // An HTML answer, or one that is no file: the probe is left to end by itself.
    httpBodyForSubmit_.reset();
}

void SGWebViewController::didReceiveData(kit::URLConnection& connection, const kit::Data& data) {
    try {
        if (isRunningStream(connection)) {
            streamDidReceiveData(data);
        } else {
            // A probe never reads more than its first chunk of body.
            endProbe(connection);
        }
    } catch (const std::exception& e) {
        KIT_LOG("didReceiveData Exception:%s", e.what());
    }
}

void SGWebViewController::sideConnectionEnded(bool stream) {
    // Also after a fault in the answer: the stream's flags and the activity never stay set.
    if (stream) {
        bFileDownload_ = false;
        isDownloadReady_ = false;
    }
    kit::Application::shared().setNetworkActivityIndicatorVisible(false);
}

void SGWebViewController::didFinishLoading(kit::URLConnection& connection) {
    const bool stream = isRunningStream(connection);
    try {
        if (stream) {
            streamDidFinish();
        } else if (connection_.get() == &connection) {
            connection_.reset();
        }
    } catch (const std::exception& e) {
        KIT_LOG("connectionDidFinishLoading Exception:%s", e.what());
    }
    sideConnectionEnded(stream);
}

void SGWebViewController::reportConnectionFailure(const kit::Error& error) {
    KIT_LOG("ERROR with theConenction:%s", error.userInfo().description().c_str());
    if (isViewLoaded()) kit::Toast::hideToastActivity(*view());
    const std::string description = error.localizedDescription();
    if (description != kUnsupportedURLDescription) {
        auto alert =
            std::make_shared<kit::AlertView>(kit::localized(kConnectionErrorTitle), description,
                                             kit::AlertView::Delegate{}, kit::localized(kOKButton));
        alert->show();
    }
}

void SGWebViewController::didFailWithError(kit::URLConnection& connection,
                                           const kit::Error& error) {
    const bool stream = isRunningStream(connection);
    try {
        reportConnectionFailure(error);
        if (stream) {
            endStream();
        } else if (connection_.get() == &connection) {
            connection_.reset();
        }
    } catch (const std::exception& e) {
        KIT_LOG("didFailWithError Exception:%s", e.what());
    }
    sideConnectionEnded(stream);
}

// ---- Downloads handed to the queue

void SGWebViewController::downloadFileWithURL(const kit::URL& url, const std::string& filename) {
    selectedLinkURL_ = url;
    if (FileTypePatterns::isStreamableFile(url)) {
        selectedFilename_ = lastPathComponentOfText(filename);
        mediaMenuFor(*selectedFilename_);
        return;
    }
    queueDocumentDownload(filename, url, std::nullopt);
}

void SGWebViewController::downloadFileWithPost(const kit::URLRequest& request, const kit::URL& url,
                                               const std::string& filename) {
    selectedLinkURL_ = url;
    queueDocumentDownload(filename, url, request);
}

void SGWebViewController::queueDocumentDownload(const std::string& filename, const kit::URL& source,
                                                const std::optional<kit::URLRequest>& postRequest) {
    enqueueDownload(documentsDirectory() + "/" + filename, lastPathComponentOfText(filename),
                    source, postRequest);
}

void SGWebViewController::queueDownload(const std::string& localPath, const std::string& title,
                                        const kit::URL& source) {
    enqueueDownload(localPath, title, source, std::nullopt);
}

void SGWebViewController::enqueueDownload(const std::string& localPath, const std::string& title,
                                          const kit::URL& source,
                                          const std::optional<kit::URLRequest>& postRequest) {
    if (!isWebScheme(source)) {
        KIT_LOG("No download of %s: not a web address", source.absoluteString().c_str());
        return;
    }
    // Only one plain file name straight inside Documents: a typed or served name must not
    // reach another folder of the app.
    const std::string documents = documentsDirectory() + "/";
    const std::string name =
        kit::hasPrefix(localPath, documents) ? localPath.substr(documents.size()) : std::string();
    const auto safe = safeDownloadFilename(name);
    if (!safe || *safe != name) {
        KIT_LOG("No download of %s: \"%s\" is no file name of Documents",
                source.absoluteString().c_str(), name.c_str());
        return;
    }
    auto download = Download::downloadWithTitle(localPath, title, source);
    download->setPostRequest(postRequest);
    auto manager = DownloadManager::sharedDownloadManager();
    manager->queueDownload(download);
}

// ---- The "Save File As:" box

void SGWebViewController::displayFileSaveAsBox() {
    std::weak_ptr<SGWebViewController> weak = weakSelf();
    kit::AlertView::Delegate delegate;
    delegate.didDismissWithButtonIndex = [weak](kit::AlertView& alert, int index) {
        if (auto self = weak.lock()) self->alertViewDidDismissWithButtonIndex(alert, index);
    };
    passwordAlert_ = std::make_shared<kit::AlertView>(
        kit::localized(kSaveFileAsTitle), "", delegate, kit::localized(kCancelButton),
        std::vector<std::string>{kit::localized(kOKButton)});
    passwordAlert_->setAlertViewStyle(kit::AlertViewStyle::plainTextInput);
    const std::string address = selectedLinkURL_ ? selectedLinkURL_->absoluteString() : "";
    selectedFilenameURL_ = std::make_shared<kit::TextField>();
    selectedFilenameURL_->setText(address);
    auto field = passwordAlert_->textFieldAtIndex(0);
    if (!field) return;
    field->setSecureTextEntry(false);
    field->setKeyboardAppearance(kit::KeyboardAppearance::defaultAppearance);
    field->setKeyboardType(kit::KeyboardType::webSearch);
    field->setAutocorrectionType(kit::TextAutocorrection::no);
    std::string proposal = lastPathComponentOfText(address);
    const std::string extension = pathExtensionOfText(proposal);
    KIT_LOG("pathExtension: %s", extension.c_str());
    if (extension.empty() || extension.size() >= 5) proposal = selectedFilename_.value_or("");
    field->setText(proposal);
    field->setClearButtonMode(kit::TextFieldViewMode::always);
    passwordAlert_->show();
    field->becomeFirstResponder();
    filenameField_ = field;
}

void SGWebViewController::saveFileAsBoxDismissed(int buttonIndex) {
    if (buttonIndex != 0 && filenameField_ && !filenameField_->text().empty()) {
        selectedFilename_ = filenameField_->text();
        saveFileAsDownload();
    }
    bBtnFileSaveAs_ = false;
    passwordAlert_.reset();
}

void SGWebViewController::saveFileAsDownload() {
    if (!selectedFilenameURL_) return;
    selectedLinkURL_ = kit::URL::URLWithString(selectedFilenameURL_->text());
    if (!selectedLinkURL_ || !selectedFilename_) return;
    queueDocumentDownload(*selectedFilename_, *selectedLinkURL_, std::nullopt);
}

}  // namespace tavrin
