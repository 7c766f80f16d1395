#pragma once

// What the app supplies the pad's toolbar with: the downloads list and the file manager, whose
// classes the toolbar does not know (the app wires their toolbar and container references). An
// empty factory gets a plain controller of the interface layout of that name
// ("DownloadsViewController", "DirectoryViewController"). Installed once at launch; main thread.

#include <functional>
#include <memory>
#include <string>

namespace kit {
class ViewController;
}  // namespace kit

namespace tavrin {

class SGBrowserViewController;
class SGTabsToolbar;

struct ToolbarServices {
    // The downloads list that closes the popover through `toolbar`.
    std::function<std::shared_ptr<kit::ViewController>(
        const std::shared_ptr<SGTabsToolbar>& toolbar)>
        makeDownloadsList;
    // The file manager listing `directory`, closing the popover through `toolbar`, playing media
    // through `browser`.
    std::function<std::shared_ptr<kit::ViewController>(
        const std::shared_ptr<SGTabsToolbar>& toolbar,
        const std::shared_ptr<SGBrowserViewController>& browser, const std::string& directory)>
        makeFileManager;

    static const ToolbarServices& installed();
    static void install(ToolbarServices services);
};

}  // namespace tavrin
