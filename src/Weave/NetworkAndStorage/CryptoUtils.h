#pragma once

// The sync account: the one object that holds an account of the storage service (storage
// versions 2, 3 and 5), and the record side that opens, checks and writes its records.
//
// It keeps the credentials in the keychain item "credentials" (account attribute the account
// name, data the password), the storage node ("cluster") the node query returned, the storage
// version and sync id of meta/global, and the keys: version 5's default pair in "DefaultAESKey"
// and "DefaultHMACKey" (Base64 texts, the sync key itself in "Passphrase"), versions 2 and 3's
// RSA private key under the application tag "private". It is made by a sign-in
// (`initWithAccountName`, on a sign-in thread) or from what an earlier sign-in left in the
// keychain (`init`, through `createManager` on the worker thread). Failures are
// `kit::NamedException`s named "Initialization Failed", "CryptoFail", and the fetcher's "AuthFail"
// and "ConnectFail"; their reasons come from the string table.
//
// The shared account is a `shared_ptr` behind a lock, as is the last failure reason: a thread
// that uses the account holds its own reference, so that `assignManager` or `discardManager` on
// the main thread never frees an object a sign-in or sync thread still works with. One object is
// used by one thread at a time. Nothing secret (password, sync key, keys) is ever logged; what
// the user must see goes to `gWeaveService` on the main thread, not waited for.
//
// URL forms: the cluster, "1.0/", the user name and the path, with the user name (and a client
// id in "Client Path") percent-escaped as one path segment. Records are compact JSON.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kit/foundation/Data.h"
#include "kit/foundation/Error.h"
#include "kit/foundation/Value.h"
#include "kit/security/Keychain.h"
#include "kit/security/KeychainItem.h"
#include "kit/security/SecKey.h"

namespace tavrin {

// The names of the sync exceptions.
inline constexpr const char* kCryptoAuthFail = "AuthFail";
inline constexpr const char* kCryptoConnectFail = "ConnectFail";
inline constexpr const char* kCryptoFail = "CryptoFail";
inline constexpr const char* kInitializationFailed = "Initialization Failed";

// The keychain items of the account and the RSA key's application tag.
inline constexpr const char* kCredentialsItem = "credentials";
inline constexpr const char* kDefaultAESKeyItem = "DefaultAESKey";
inline constexpr const char* kDefaultHMACKeyItem = "DefaultHMACKey";
inline constexpr const char* kPassphraseItem = "Passphrase";
inline constexpr const char* kPrivateKeyTag = "private";

// The user defaults of a custom server.
inline constexpr const char* kUseCustomServerKey = "useCustomServer";
inline constexpr const char* kCustomServerURLKey = "customServerURL";

class CryptoUtils {
  public:
    struct Passkey {};
    explicit CryptoUtils(Passkey);
    CryptoUtils(const CryptoUtils&) = delete;
    CryptoUtils& operator=(const CryptoUtils&) = delete;

    // -- The shared account --------------------------------------------------------------------

    static std::shared_ptr<CryptoUtils> getManager();
    // Discards the current account and keeps `account`.
    static void assignManager(std::shared_ptr<CryptoUtils> account);
    static void discardManager();
    // Makes the shared account from the keychain when there is none (worker thread): no
    // internet gives the "Cannot Sync" alert; no stored account asks the app for its sign-in;
    // an exception gives the alert of its kind.
    static void createManager();
    // The "Cannot Sync" alert with `message`: the sign-in offer with `auth`, else a plain one.
    // Goes to the main thread, not waited for.
    static void reportCannotSync(bool auth, std::string message);
    // The "Cannot Sync" alert of a sync exception: "Incorrect Password" for "AuthFail",
    // "Incorrect Secret Phrase" for "CryptoFail", else its reason ("Unable to contact server"
    // when it has none).
    static void reportSyncException(const kit::NamedException& e);
    // Removes the RSA key and resets the four generic items.
    static void deletePrivateKeys();
    // Logs `reason` and keeps it as the last failure reason.
    static void setErrorReason(std::string reason);
    static std::string errorReason();

    // -- Making an account ---------------------------------------------------------------------

    // The stored account; nil when the keychain holds none, or an exception.
    static std::shared_ptr<CryptoUtils> init();
    // The sign-in; nil (with the error reason) when an argument is nil, or an exception.
    static std::shared_ptr<CryptoUtils> initWithAccountName(
        const std::optional<std::string>& accountName, const std::optional<std::string>& password,
        const std::optional<std::string>& passphrase);

    // -- The account ---------------------------------------------------------------------------

    std::optional<std::string> accountName() const;
    std::optional<std::string> password() const;
    // The name in URLs and for authentication: the account name, or for an e-mail address its
    // `encodeEmailAddress`.
    std::optional<std::string> username() const;
    // The lowercase Base32 of the SHA-1 of the lowercased address: 32 characters.
    static std::string encodeEmailAddress(std::string_view address);

    const std::string& cluster() const { return cluster_; }
    int storageVersion() const { return storageVersion_; }
    const std::optional<std::string>& syncID() const { return syncID_; }
    const std::optional<kit::SecKey>& privateKey() const { return privateKey_; }

    std::string absoluteURL(std::string_view path) const;
    std::string absoluteURLForEngine(std::string_view path) const;
    std::string cryptoKeyURLForEngine(std::string_view path) const;
    // The storage path of this device's client record.
    std::optional<std::string> clientPath(std::string_view clientID) const;

    // The node query: the cluster of the account; raises when there is none.
    bool updateCluster();
    // meta/global: the sync id and the storage version; true when the version is not 0.
    bool getServerStorageVersion();

    // The decrypted version-5 key bundle, or nil.
    std::optional<kit::Value> downloadKeysWithUsername(std::string_view accountName,
                                                       const kit::Data& passphraseData);
    // The private key bundle of versions 2 and 3 ("salt", "iv", "keyData"), or nil.
    std::optional<kit::Value> downloadPrivateKeyBundle();
    // The PKCS#1 RSAPrivateKey bytes of the bundle under the sync key, or nil.
    static std::optional<kit::Data> decryptPrivateKey(const kit::Value& bundle,
                                                      std::string_view passphrase);
    // The RSAPrivateKey inside a PKCS#8 PrivateKeyInfo, found by its fixed offsets; nil (logged)
    // when the blob is not of that form.
    static std::optional<kit::Data> rsaKeyFromPKCS8(const std::optional<kit::Data>& blob);
    static kit::OSStatus installPrivateKeyIntoKeychain(const kit::Data& key, const kit::Data& tag);
    static std::optional<kit::SecKey> getKeyNamed(const kit::Data& tag);

    std::optional<kit::Data> encryptionKeyForCollection(std::string_view collection) const;
    std::optional<kit::Data> hmacKeyForCollection(std::string_view collection) const;
    static std::optional<std::string> deriveSyncKeyFromPassphrase(std::string_view passphrase,
                                                                  std::string_view salt);

    // The sync-key forms. Version 5: the 16 key bytes of the 26-character key, of its dashed
    // 1+5x5 form, or else of the key as a passphrase salted with `syncID`.
    static std::optional<kit::Data> version5KeyData(std::string_view syncKey,
                                                    std::string_view syncID);
    // Whether a version-5 key is the 26-character key or its dashed 1+5x5 form (not a passphrase).
    static bool isVersion5KeyForm(std::string_view syncKey);
    // Version 5: what "Passphrase" keeps (the dashed form without its dashes).
    static std::string version5StoredKey(std::string_view syncKey);
    // Versions 2 and 3: the 23-character key dashed at 5, 11 and 17 without its dashes, else the
    // key as it is.
    static std::string legacySyncKey(std::string_view syncKey);

    // -- Records -------------------------------------------------------------------------------

    // The cleartext of `record`, or nil when it cannot be opened or fails a check; with
    // `mustVerify` the HMAC is checked before anything is decrypted. May raise "CryptoFail" in
    // versions 2 and 3.
    std::optional<kit::Value> decryptDataObject(const kit::Value& record, bool mustVerify);
    // A version-5 record of `cleartext` with `id`, or nil when a default key is missing.
    std::optional<kit::Value> encryptDataObject(const kit::Value& cleartext, std::string_view id);
    // The same for versions 2 and 3 with the record key of `keyURL`.
    std::optional<kit::Value> encryptDataObject(const kit::Value& cleartext, std::string_view id,
                                                std::string_view keyURL);
    // The record key of `keyURL`, cached; raises "CryptoFail" when it cannot be had.
    kit::Data getSymmetricKeyForUrl(std::string_view keyURL);
    // The key of the keyring entry `name` in the key record `body`, unwrapped with `key`.
    static std::optional<kit::Data> unpackSymmetricKey(const kit::Data& body, std::string_view name,
                                                       const kit::SecKey& key);
    static std::optional<kit::Data> decryptSymmetricKey(const kit::Data& wrapped,
                                                        const kit::SecKey& key);
    static kit::Data makeRandomBytesOfLength(std::size_t count);
    // The client id: the file "uuid" in Library, made when it cannot be read.
    static std::string UUID();
    // Checks this device's client record and writes it when needed; true when it is current or
    // a PUT of it returned data.
    bool fetchAndUpdateClientRecord();

    // The keyring name of this account's public key (version-dependent).
    std::string publicKeyName() const;

  private:
    static std::shared_ptr<CryptoUtils> make();
    // The key bundle's or a record's HMAC check, in constant time over the decoded tags.
    static bool hmacMatches(std::string_view ciphertext, const kit::Data& key,
                            std::string_view expectedHex);
    std::optional<kit::Value> encryptWithKeys(const kit::Value& cleartext, std::string_view id,
                                              const kit::Data& key, const kit::Data& hmacKey,
                                              const std::optional<std::string>& keyURL);
    // The node query, meta/global and the version check of both ways of making an account.
    void lookUpServer(bool checkClusterScheme);
    void signInVersion5(const std::string& accountName, const std::string& syncKey);
    void signInLegacy(const std::string& syncKey);

    int storageVersion_ = 0;
    std::optional<std::string> syncID_;
    kit::KeychainItem credentials_;
    std::string cluster_;
    std::optional<kit::SecKey> privateKey_;
    kit::KeychainItem defaultAESKey_;
    kit::KeychainItem defaultHMACKey_;
    std::mutex cacheMutex_;
    std::map<std::string, kit::Data, std::less<>> symmetricKeyCache_;
};

}  // namespace tavrin
