#pragma once

// The user-default keys of the browser core, spelled exactly as stored.
//
// Installed data relies on these spellings, odd ones included ("useAlphaNumbericPIN"), so never
// correct them. The settings-bundle keys at the end are read here but written only by the
// settings-bundle screen; their values come from the bundle's registered defaults until then.

namespace tavrin {

// Migration markers: absent until the migration ran, then the string "NO".
inline constexpr const char* kAddEncryptionKey = "addEncryption";
inline constexpr const char* kFirstRun101Key = "firstRun101";
inline constexpr const char* kFirstRun103Key = "firstRun103";
inline constexpr const char* kFirstRun104Key = "firstRun104";
inline constexpr const char* kFirstRun105Key = "firstRun105";
inline constexpr const char* kFirstRun107Key = "firstRun107";

// Resets and the crash flag.
inline constexpr const char* kNeedsFullResetKey = "needsFullReset";
inline constexpr const char* kAlwaysNeedsFullResetKey = "alwaysNeedsFullReset";
inline constexpr const char* kAppCrashedKey = "appCrashed";
inline constexpr const char* kOpenSavedTabsKey = "openSavedTabs";
inline constexpr const char* kIsFirstTimeKey = "isFirstTime";
inline constexpr const char* kBackgroundedAtTimeKey = "backgroundedAtTime";
inline constexpr const char* kShowedFirstRunPageKey = "showedFirstRunPage";
inline constexpr const char* kUseSafariKey = "useSafari";

// Loading and media.
inline constexpr const char* kConcurrentDownloadsKey = "concurrentDownloads";
inline constexpr const char* kNetworkCacheMSKey = "networkCacheMS";
inline constexpr const char* kShouldStreamM3U8Key = "shouldStreamM3U8";
inline constexpr const char* kValidateSSLCertKey = "validateSSLCert";
inline constexpr const char* kIgnoreAuthErrorKey = "ignoreAuthError";
inline constexpr const char* kBackgroundAudioPlaybackKey = "backgroundAudioPlayback";

// Passcode.
inline constexpr const char* kPasswordPromptKey = "com.vornakt.passwordprompt";
inline constexpr const char* kUseAlphaNumbericPINKey = "useAlphaNumbericPIN";
// Names of the encrypted entries (see EncryptedDefaults).
inline constexpr const char* kPasscodeKey = "Passcode";
inline constexpr const char* kPasscodeProtectionKey = "PasscodeProtection";

// Settings-bundle keys.
inline constexpr const char* kAdblockKey = "com.vornakt.adblock";
inline constexpr const char* kSearchKey = "com.vornakt.search";
inline constexpr const char* kUseNativeAppsKey = "useNativeApps";
inline constexpr const char* kTabsForegroundKey = "com.vornakt.tabs.foreground";
inline constexpr const char* kLockOrientationKey = "lockorientation";

}  // namespace tavrin
