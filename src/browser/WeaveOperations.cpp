#include "browser/WeaveOperations.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <set>
#include <vector>

#include "browser/OutsideTorHandOff.h"
#include "kit/device/Application.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/Locale.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/Once.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/foundation/Value.h"
#include "settings/UserDefaultKeys.h"
#include "store/Store.h"

namespace tavrin {
namespace {

// Schemes whose links always go to the system, whatever "useNativeApps" says.
const std::set<std::string, std::less<>>& systemSchemes() {
    static kit::NoDestructor<std::set<std::string, std::less<>>> schemes(
        std::set<std::string, std::less<>>{"mailto", "tel", "sms", "itms"});
    return *schemes;
}

// The user's first preferred language as a language tag ("de-AT"), "en" when none is named.
std::string preferredLanguage() {
    auto languages = kit::Locale::preferredLanguages();
    return languages.empty() ? std::string("en") : languages.front();
}

// The format with its "%@" places filled by `arguments` in order (places beyond them stay empty)
// and "%%" read as one "%". Nothing in the arguments is read as a place, and every other "%" of
// the format stays as written.
std::string fillFormat(std::string_view format, const std::vector<std::string>& arguments) {
    std::string filled;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            if (format[i + 1] == '@') {
                if (next < arguments.size()) filled += arguments[next];
                ++next;
                ++i;
                continue;
            }
            if (format[i + 1] == '%') {
                filled += '%';
                ++i;
                continue;
            }
        }
        filled += format[i];
    }
    return filled;
}

std::uint32_t fnv1a32(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash;
}

}  // namespace

std::shared_ptr<WeaveOperations> WeaveOperations::sharedOperations() {
    static kit::Once once;
    static kit::NoDestructor<std::shared_ptr<WeaveOperations>> shared;
    once.call([] { *shared = std::make_shared<WeaveOperations>(); });
    return *shared;
}

WeaveOperations::WeaveOperations() : queue_(std::make_shared<kit::OperationQueue>()) {
    queue_->setMaxConcurrentOperationCount(1);
    queue_->setName("WeaveOperations history");
}

WeaveOperations::~WeaveOperations() = default;

std::optional<kit::URL> WeaveOperations::parseURLString(const std::string& text) const {
    const bool hasSpace = text.find(' ') != std::string::npos;
    const bool hasDot = text.find('.') != std::string::npos;
    const bool hasScheme = text.find("://") != std::string::npos;
    if (!hasDot || hasSpace) return queryURLForTerm(text);
    return kit::URL::URLWithUnicodeString(hasScheme ? text : "http://" + text);
}

std::optional<kit::URL> WeaveOperations::queryURLForTerm(const std::string& term) const {
    auto format = kit::UserDefaults::standard()->stringForKey(kSearchKey);
    if (!format) {
        KIT_LOG("No search format under \"%s\": nothing to search with", kSearchKey);
        return std::nullopt;
    }
    // Both go in escaped: the terms are the user's text, and the language comes from the
    // environment; neither may change what the format's address means.
    auto url = kit::URL::URLWithUnicodeString(
        fillFormat(*format, {urlEncode(term), urlEncode(preferredLanguage())}));
    if (!url) KIT_LOG("The search format \"%s\" gives no URL", format->c_str());
    return url;
}

std::string WeaveOperations::urlEncode(std::string_view text) {
    // Only the unreserved characters stay: every reserved one, "%" and the space included, is
    // escaped so that the search endpoint receives the text as typed.
    return kit::escapeForQuery(text, kit::kQueryValueAllowedCharacters);
}

bool WeaveOperations::handleURLInternal(const std::optional<kit::URL>& url,
                                        kit::WebViewNavigationType type) const {
    const std::optional<std::string> scheme = url ? url->scheme() : std::nullopt;
    if (scheme == "file" || scheme == "javascript") return false;
    if (!url) return true;

    bool toSystem = scheme && systemSchemes().contains(*scheme);
    if (!toSystem && (scheme == "http" || scheme == "https")) {
        const auto host = url->host();
        if (host == kAppStoreShortHost) {
            toSystem = kit::hasPrefix(url->path(), kAppStoreAppsPathPrefix);
        } else if (host) {
            for (auto contentHost : kAppStoreContentHosts) toSystem |= *host == contentHost;
        }
    }
    auto& application = kit::Application::shared();
    if (toSystem) {
        OutsideTorHandOff::confirm(*url, type);
        return false;
    }
    if (kit::UserDefaults::standard()->boolForKey(kUseNativeAppsKey) && scheme != "http" &&
        scheme != "https" && application.canOpenURL(*url)) {
        OutsideTorHandOff::confirm(*url, type);
        return false;
    }
    return true;
}

void WeaveOperations::addHistoryURL(const std::optional<kit::URL>& url,
                                    const std::optional<std::string>& title) {
    if (!url) return;
    std::optional<std::string> recordedTitle = title ? title : url->host();
    queue_->addOperation(
        [key = url->absoluteString(), recordedTitle] { recordVisit(key, recordedTitle); });
}

std::string WeaveOperations::historyIdForURL(const std::string& absoluteURL) {
    return "abc" + std::to_string(static_cast<std::int32_t>(fnv1a32(absoluteURL)));
}

void WeaveOperations::recordVisit(const std::string& key, const std::optional<std::string>& title) {
    auto store = Store::getStore();
    if (!store) return;
    const double now = kit::Date::now().timeIntervalSince1970();

    const HistoryEntry* match = nullptr;
    auto history = store->getHistory();
    if (history) {
        for (const auto& entry : *history) {
            if (entry.url == key) match = &entry;
        }
    }

    kit::Value item;
    if (match) {
        // A page seen before keeps its id and stored title and climbs by 100; the sum saturates
        // rather than wrapping past the largest 32-bit rank.
        const auto stored = static_cast<std::int32_t>(match->sortindex);
        const auto rank = std::min<std::int64_t>(std::int64_t{stored} + 100,
                                                 std::numeric_limits<std::int32_t>::max());
        item = kit::Value::dictionary({{"id", match->id},
                                       {"histUri", match->url},
                                       {"title", match->title},
                                       {"modified", now},
                                       {"sortindex", rank}});
    } else {
        item = kit::Value::dictionary({{"id", historyIdForURL(key)},
                                       {"histUri", key},
                                       {"modified", now},
                                       {"sortindex", 100}});
        if (title) item.set("title", *title);
    }
    store->updateHistoryAdding({item}, {}, false);
}

}  // namespace tavrin
