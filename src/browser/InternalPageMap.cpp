#include "browser/InternalPageMap.h"

#include <array>

#include "kit/foundation/Bundle.h"
#include "kit/foundation/Strings.h"

namespace tavrin {
namespace {

constexpr std::array<InternalPageMap::Row, 11> kRows{{
    {"about", "about.html"},
    {"start2", "startup2.html"},
    {"icon", "Icon@2x.png"},
    {"help", "help.html"},
    {"streaming", "tavrinchannel.html"},
    {"strict", "add_strict_nodes_gb.png"},
    {"selectlist", "arrow_select_list_icon.png"},
    {"savetor", "save_tor_config_changes.png"},
    {"edittor", "select_edit_tor_config.png"},
    {"restartapp", "tor_quit_app.png"},
    {"forcequit", std::nullopt},
}};

std::string escapedPath(std::string_view path) {
    return kit::escapeForQuery(path, kit::kPathAllowedCharacters);
}

// The part of `address` that names something: for a file inside the bundle only what follows the
// bundle's own directory, so that words in the directory's path (a home called "helper", say)
// never pick the page.
std::string_view searchedText(std::string_view address, std::string_view resourcePath) {
    const std::string doubled =
        "file:/" + InternalPageMap::preparedResourcePath(resourcePath) + "/";
    const std::string plain = "file://" + escapedPath(resourcePath) + "/";
    for (const std::string& prefix : {doubled, plain}) {
        if (kit::hasPrefix(address, prefix)) return address.substr(prefix.size());
    }
    return address;
}

}  // namespace

std::span<const InternalPageMap::Row> InternalPageMap::rows() {
    return kRows;
}

InternalPageMap::Target InternalPageMap::loadInternalURL(const kit::URL& url) {
    return loadInternalURL(url, kit::Bundle::main()->resourcePath());
}

InternalPageMap::Target InternalPageMap::loadInternalURL(const kit::URL& url,
                                                         std::string_view resourcePath) {
    const auto scheme = url.scheme();
    if (scheme != kInternalScheme && scheme != "file") return {};
    const std::string_view text = searchedText(url.absoluteString(), resourcePath);
    for (const Row& row : kRows) {
        if (text.find(row.word) == std::string_view::npos) continue;
        if (!row.file) return {.url = std::nullopt, .forceQuit = true};
        return {.url = bundleFileURL(*row.file, resourcePath)};
    }
    return {.url = bundleFileURL(kStartPage, resourcePath)};
}

std::optional<kit::URL> InternalPageMap::bundleFileURL(std::string_view file,
                                                       std::string_view resourcePath) {
    return kit::URL::URLWithString("file:/" + preparedResourcePath(resourcePath) + "/" +
                                   escapedPath(file));
}

std::string InternalPageMap::preparedResourcePath(std::string_view resourcePath) {
    // Escaping first keeps any "%", "#" or "?" of the path from changing what the address means;
    // a space becomes "%20" as the load policy expects.
    return kit::replaceAll(escapedPath(resourcePath), "/", "//");
}

InternalPageMap::PageLocations InternalPageMap::locationsForOpening(const kit::URL& url,
                                                                    const Target& target) {
    return {.location = url, .internalLocation = target.url ? target.url : url};
}

InternalPageMap::PageLocations InternalPageMap::locationsForReload(const PageLocations& current) {
    PageLocations next = current;
    const auto scheme = current.location ? current.location->scheme() : std::nullopt;
    if (scheme != kInternalScheme) next.internalLocation = current.location;
    return next;
}

}  // namespace tavrin
