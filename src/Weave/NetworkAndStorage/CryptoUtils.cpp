/*
 * Signs in to a sync account, keeps its credentials and keys in the keychain, and holds the one
 * account object that the process shares. A new sign-in and a reload from the keychain both look
 * up the server first, which fills in the cluster, sync ID and storage version that later steps
 * read. Storage version 5 then uses an AES and an HMAC key from a downloaded bundle, while older
 * versions use an RSA private key. Failures come back as an empty result or a named exception, and
 * createManager turns those exceptions into reports on the main thread.
 */
#include "Weave/NetworkAndStorage/CryptoUtils.h"

#include <unicode/ustring.h>

#include "Weave/NetworkAndStorage/Fetcher.h"
#include "Weave/NetworkAndStorage/PathFormat.h"
#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "Weave/NetworkAndStorage/WeaveKeys.h"
#include "Weave/NetworkAndStorage/SyncCrypto.h"
#include "Weave/NetworkAndStorage/WeaveService.h"
#include "kit/foundation/Error.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/NoDestructor.h"
#include "kit/foundation/Strings.h"
#include "kit/foundation/URL.h"
#include "kit/foundation/UserDefaults.h"
#include "kit/security/AES.h"
#include "kit/security/KeyDerivation.h"

namespace tavrin {
namespace {

// The mutex guards both other fields. A null manager means that no account is loaded.
struct SharedState {
    std::mutex mutex;
    std::shared_ptr<CryptoUtils> manager;
    std::string errorReason;
};

// A local static is built on the first call, and the language makes that happen once even if
// several threads arrive together.
SharedState& shared() {
    static kit::NoDestructor<SharedState> state;
    return *state;
}

// The reason is localized here, so callers pass the English text and reportSyncException can show
// it as it is.
[[noreturn]] void raise(const char* name, std::string_view reason) {
    throw kit::NamedException(name, kit::localized(reason));
}

bool isUTF8(const kit::Data& data) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // With no buffer and a capacity of 0, ICU only measures. Valid text such as "abc" ends in the
    // overflow status with length 3, empty input ends in success, and malformed bytes give another
    // error, so the first two count as UTF-8.
    u_strFromUTF8(nullptr, 0, &length, reinterpret_cast<const char*>(data.bytes()),
                  static_cast<int32_t>(data.length()), &status);
    return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

kit::Data privateKeyTag() {
    return kit::Data(std::string_view(kPrivateKeyTag));
}

// A text of JSON read from `data`, then its "payload" text read as JSON again.
std::optional<kit::Value> payloadOf(const std::optional<kit::Data>& data) {
    // Each mismatch on the way gives the same empty result, so callers need one check. The payload
    // is a string holding JSON, not a nested object, hence the second parse.
    if (!data || !isUTF8(*data)) return std::nullopt;
    auto record = kit::JSON::parse(data->toString());
    if (!record.ok() || !record.value().isDictionary()) return std::nullopt;
    auto text = record.value()["payload"].string();
    if (!text) return std::nullopt;
    auto payload = kit::JSON::parse(*text);
    if (!payload.ok() || !payload.value().isDictionary()) return std::nullopt;
    return payload.value();
}

}  // namespace

void CryptoUtils::reportCannotSync(bool auth, std::string message) {
    kit::Value info = kit::Value::dictionary(
        {{kErrorAlertTitleKey, kit::localized("Cannot Sync")}, {kErrorAlertMessageKey, message}});
    // The flag and the finished dictionary are captured by value, so the task does not depend on
    // this call's locals.
    WeaveService::performOnMainThread([auth, info](WeaveService& service) {
        if (auth) {
            service.reportAuthErrorWithMessage(info);
        } else {
            service.reportErrorWithInfo(info);
        }
    });
}

// The two crypto errors get fixed texts and go out as authentication errors, whatever reason they
// carry. Other exceptions show their own reason, or a general text if it is empty.
void CryptoUtils::reportSyncException(const kit::NamedException& e) {
    if (e.name() == kCryptoAuthFail) {
        reportCannotSync(true, kit::localized("Incorrect Password"));
    } else if (e.name() == kCryptoFail) {
        reportCannotSync(true, kit::localized("Incorrect Secret Phrase"));
    } else {
        reportCannotSync(false,
                         e.reason().empty() ? kit::localized("Unable to contact server") : e.reason());
    }
}

CryptoUtils::CryptoUtils(Passkey)
    : credentials_(kCredentialsItem),
      defaultAESKey_(kDefaultAESKeyItem),
      defaultHMACKey_(kDefaultHMACKeyItem) {}

std::shared_ptr<CryptoUtils> CryptoUtils::make() {
    return std::make_shared<CryptoUtils>(Passkey{});
}

// -- The shared account ------------------------------------------------------------------------

std::shared_ptr<CryptoUtils> CryptoUtils::getManager() {
    // The caller gets its own reference, so an account in use stays alive even if discardManager
    // runs in the meantime.
    std::lock_guard lock(shared().mutex);
    return shared().manager;
}

void CryptoUtils::assignManager(std::shared_ptr<CryptoUtils> account) {
    // Declared before the lock so that it is destroyed after it: the old account, if this was its
    // last reference, is torn down with the mutex already free.
    std::shared_ptr<CryptoUtils> previous;
    std::lock_guard lock(shared().mutex);
    previous = std::move(shared().manager);
    shared().manager = std::move(account);
}

void CryptoUtils::discardManager() {
    // Outlives the inner block for the same reason as in assignManager.
    std::shared_ptr<CryptoUtils> previous;
    {
        std::lock_guard lock(shared().mutex);
        previous = std::move(shared().manager);
    }
}

void CryptoUtils::createManager() {
    if (getManager()) return;
    // If the service is gone, the connection test is skipped and the attempt goes on.
    auto service = gWeaveService.lock();
    if (service && !service->canConnectToInternet()) {
        reportCannotSync(false, kit::localized("No internet connection available"));
        return;
    }
    try {
        // init() makes network requests, so it runs without the mutex. Null means that the
        // keychain lacks credentials or a key, which calls for a login rather than an error.
        auto account = init();
        if (!account) {
            WeaveService::performOnMainThread([](WeaveService& s) { s.login(); });
            return;
        }
        std::lock_guard lock(shared().mutex);
        // Checked again because another thread may have stored an account while init() ran. The
        // first one stored stays, and this one is dropped.
        if (!shared().manager) shared().manager = std::move(account);
    } catch (const kit::NamedException& e) {
        reportSyncException(e);
    }
}

void CryptoUtils::deletePrivateKeys() {
    auto keychain = kit::Keychain::standard();
    kit::OSStatus status = keychain->deleteKey(privateKeyTag());
    // A missing key is normal, for example at a first sign-in. Neither this nor another failure
    // stops the items below from being reset.
    if (status == kit::Keychain::kItemNotFound) {
        KIT_LOG("%s", "unable to delete private key, already deleted");
    } else if (status != kit::Keychain::kSuccess) {
        KIT_LOG("unable to delete private key, error: %ld", static_cast<long>(status));
    }
    for (const char* item :
         {kCredentialsItem, kDefaultAESKeyItem, kDefaultHMACKeyItem, kPassphraseItem}) {
        kit::KeychainItem(item, keychain).resetKeychainItem();
    }
}

void CryptoUtils::setErrorReason(std::string reason) {
    // Logged before the text is moved into the shared state, and outside the lock.
    KIT_LOG("%s", reason.c_str());
    std::lock_guard lock(shared().mutex);
    shared().errorReason = std::move(reason);
}

std::string CryptoUtils::errorReason() {
    std::lock_guard lock(shared().mutex);
    return shared().errorReason;
}

// -- Making an account -------------------------------------------------------------------------

void CryptoUtils::lookUpServer(bool checkClusterScheme) {
    // The cluster comes first because absoluteURL builds its addresses on it. A false result and
    // an exception from updateCluster both end the lookup.
    if (!updateCluster()) {
        KIT_LOG("%s", "Crypto initialization failed: unable to retrieve cluster");
        raise(kInitializationFailed, "Failed Server Lookup");
    }
    // A sign-in checks the cluster before any request goes to it, so that the credentials are
    // never sent to a node of another scheme.
    if (checkClusterScheme && !kit::hasPrefix(cluster_, "https") &&
        !kit::hasPrefix(cluster_, "http")) {
        KIT_LOG("%s", "Unable to retrieve cluster");
        raise(kInitializationFailed, "User Name Not Found");
    }
    if (!getServerStorageVersion()) {
        KIT_LOG("%s",
                "Crypto initialization failed: unable to retrieve the meta global for the "
                "storage version");
        raise(kInitializationFailed, "Failed Server Lookup");
    }
    // Together with the upper limit below, this lets through exactly 2, 3 and 5.
    if (storageVersion_ < 2 || storageVersion_ == 4) {
        KIT_LOG("%s", "Crypto initialization failed: incompatible storage version (< 2 || 4)");
        raise(kInitializationFailed,
              "Data on the server is in an old and unsupported format. Please update Firefox "
              "Sync on your computer.");
    }
    if (storageVersion_ >= 6) {
        KIT_LOG("%s", "Crypto initialization failed: incompatible storage version (> 5)");
        raise(kInitializationFailed,
              "Data on the server is in a new and unrecognized format. Please update "
              "TavrinBrowser.");
    }
}

// Rebuilds the account from the keychain, without asking for the sync key. Missing credentials or
// keys return null; server trouble throws.
std::shared_ptr<CryptoUtils> CryptoUtils::init() {
    auto account = make();
    if (!account->accountName() || !account->password()) {
        KIT_LOG("%s", "Crypto initialization failed: username or password was empty");
        return nullptr;
    }
    account->privateKey_ = getKeyNamed(privateKeyTag());
    // Either kind of key is enough: the RSA key of an older account or the stored AES key of a
    // version 5 one.
    if (!account->privateKey_ &&
        account->defaultAESKey_.objectForKey(kit::KeychainItem::kValueData).empty()) {
        KIT_LOG("%s", "Crypto initialization failed: private key was empty");
        return nullptr;
    }
    account->lookUpServer(false);
    // A false result is only logged, but an exception from this call still leaves init(), unlike
    // in initWithAccountName.
    if (!account->fetchAndUpdateClientRecord()) {
        KIT_LOG("%s", "Non fatal error: could not install or update client record");
    }
    return account;
}

std::shared_ptr<CryptoUtils> CryptoUtils::initWithAccountName(
    const std::optional<std::string>& accountName, const std::optional<std::string>& password,
    const std::optional<std::string>& passphrase) {
    if (!accountName || !password || !passphrase) {
        setErrorReason("Crypto initialization failed: username or password was empty");
        return nullptr;
    }
    // Must come before the credentials are stored, since it resets that same item. From here on
    // the previous sign-in is gone, even if this one fails later.
    deletePrivateKeys();
    auto account = make();
    // Stored before the lookup because updateCluster asks for username(), which reads them back
    // from this item.
    account->credentials_.setObject(*accountName, kit::KeychainItem::kAccount);
    account->credentials_.setObject(*password, kit::KeychainItem::kValueData);

    account->lookUpServer(true);
    // lookUpServer has already refused other versions, so the second branch sees only 2 or 3.
    if (account->storageVersion_ == 5) {
        account->signInVersion5(*accountName, *passphrase);
    } else {
        account->signInLegacy(*passphrase);
    }
    // The keys are in place by now, so trouble with the client record must not undo the sign-in;
    // exceptions are caught here as well.
    try {
        if (!account->fetchAndUpdateClientRecord()) {
            KIT_LOG("%s", "Non fatal error: could not install or update client record");
        }
    } catch (const kit::NamedException&) {
        KIT_LOG("%s", "Non fatal error: could not install or update client record");
    }
    return account;
}

void CryptoUtils::signInVersion5(const std::string& accountName, const std::string& syncKey) {
    // The sync ID serves as the salt if the user typed a passphrase, which is why the metadata
    // must have been read first.
    auto keyData = version5KeyData(syncKey, syncID_.value_or(""));
    std::optional<kit::Value> bundle;
    if (keyData) bundle = downloadKeysWithUsername(accountName, *keyData);
    // Points into `bundle`, which therefore has to outlive it. The entry is an array with the AES
    // key first and the HMAC key second.
    const kit::Value* keys = bundle ? &(*bundle)["default"] : nullptr;
    // A failed download, a failed HMAC check and a malformed bundle all end in the same error.
    // Nothing is stored until both keys are known to be strings.
    if (!keys || !keys->isArray() || keys->size() < 2 || !(*keys)[0].string() ||
        !(*keys)[1].string()) {
        raise(kCryptoFail, "Incorrect Secret Phrase");
    }
    defaultAESKey_.setObject(kDefaultAESKeyItem, kit::KeychainItem::kAccount);
    // Kept as the Base64 text the server sent; encryptionKeyForCollection and hmacKeyForCollection
    // decode it when asked.
    defaultAESKey_.setObject(*(*keys)[0].string(), kit::KeychainItem::kValueData);
    defaultHMACKey_.setObject(kDefaultHMACKeyItem, kit::KeychainItem::kAccount);
    defaultHMACKey_.setObject(*(*keys)[1].string(), kit::KeychainItem::kValueData);
    kit::KeychainItem passphrase(kPassphraseItem);
    passphrase.setObject(kPassphraseItem, kit::KeychainItem::kAccount);
    passphrase.setObject(version5StoredKey(syncKey), kit::KeychainItem::kValueData);
}

void CryptoUtils::signInLegacy(const std::string& syncKey) {
    std::string key = legacySyncKey(syncKey);
    auto bundle = downloadPrivateKeyBundle();
    if (!bundle) {
        KIT_LOG("%s", "Unable to retrieve private key");
        raise(kInitializationFailed, "Error Retrieving Data");
    }
    auto rsaKey = decryptPrivateKey(*bundle, key);
    // Empty for a bundle with fields missing as well as for a phrase that does not decrypt it.
    if (!rsaKey) {
        KIT_LOG("%s", "Unable to decrypt private key");
        raise(kCryptoFail, "Incorrect Secret Phrase");
    }
    kit::OSStatus status = installPrivateKeyIntoKeychain(*rsaKey, privateKeyTag());
    if (status != kit::Keychain::kSuccess) {
        KIT_LOG("%s", "Unable to install private key into keychain");
        // Thrown directly because raise() would localize the finished text. The template has to be
        // localized first and the status filled in afterwards.
        throw kit::NamedException(
            kInitializationFailed,
            kit::replaceAll(kit::localized("Failed To Install Private Key Into Keychain (%d)"),
                            "%d", std::to_string(status)));
    }
    // Read back from the keychain rather than built from the bytes, so the account holds what a
    // later init() will find.
    privateKey_ = getKeyNamed(privateKeyTag());
    if (!privateKey_) {
        KIT_LOG("%s", "Unable to load private key from keychain");
        raise(kInitializationFailed, "Cannot Load Private Key From Keychain");
    }
}

// -- The account -------------------------------------------------------------------------------

std::optional<std::string> CryptoUtils::accountName() const {
    // An item without an account reads as an empty string, which is turned into "no name" for the
    // callers.
    std::string name = credentials_.objectForKey(kit::KeychainItem::kAccount);
    if (name.empty()) return std::nullopt;
    return name;
}

std::optional<std::string> CryptoUtils::password() const {
    std::string password = credentials_.objectForKey(kit::KeychainItem::kValueData);
    if (password.empty()) return std::nullopt;
    return password;
}

std::optional<std::string> CryptoUtils::username() const {
    auto name = accountName();
    // Plain names are used as they are; only one with an @ is hashed.
    if (!name || name->find('@') == std::string::npos) return name;
    return encodeEmailAddress(*name);
}

std::string CryptoUtils::encodeEmailAddress(std::string_view address) {
    // Lowercased first, so that different spellings of one address give the same user name. The 20
    // bytes of SHA-1 are 160 bits, or 32 characters of 5 bits each.
    auto digest = kit::KeyDerivation::sha1(kit::Data(kit::lowercase(address)));
    if (!digest) return {};
    return kit::lowercase(base32Encoding(*digest));
}

std::string CryptoUtils::absoluteURL(std::string_view path) const {
    // No slash is added after the cluster, so it has to end in one. For the user "bob" and the
    // path "info", the part after the cluster is "1.0/bob/info". The path itself is not escaped.
    return cluster_ + "1.0/" + kit::escapeForQuery(username().value_or("")) + "/" +
           std::string(path);
}

std::string CryptoUtils::absoluteURLForEngine(std::string_view path) const {
    return absoluteURL("storage/" + std::string(path));
}

std::string CryptoUtils::cryptoKeyURLForEngine(std::string_view path) const {
    return absoluteURL("storage/crypto/" + std::string(path));
}

std::optional<std::string> CryptoUtils::clientPath(std::string_view clientID) const {
    auto format = Riruzoze::getURIForKey(kClientPath);
    if (!format) return std::nullopt;
    // The ID is escaped before it is filled in, so a slash or space in it cannot change the shape
    // of the path.
    return PathFormat::format(*format, {kit::escapeForQuery(clientID)});
}

bool CryptoUtils::updateCluster() {
    auto base = Riruzoze::getURIForKey(kNodeQueryBaseURLPath);
    auto defaults = kit::UserDefaults::standard();
    // A custom server replaces only the base; the query suffix is the same for both. An empty
    // setting keeps the default base.
    if (defaults->boolForKey(kUseCustomServerKey)) {
        auto custom = defaults->stringForKey(kCustomServerURLKey);
        if (custom && !custom->empty()) {
            std::string url = *custom;
            if (!kit::hasPrefix(url, "http://") && !kit::hasPrefix(url, "https://")) {
                url = "https://" + url;
            }
            if (!kit::hasSuffix(url, "/")) url += "/";
            base = url;
            KIT_LOG("using custom server: %s", url.c_str());
        } else {
            KIT_LOG("%s", "empty custom server url, ignoring and redirecting to mozilla server");
        }
    }
    auto suffix = Riruzoze::getURIForKey(kNodeQuerySuffixPath);
    std::optional<std::string> query;
    if (base && suffix) {
        auto filled = PathFormat::format(*suffix, {kit::escapeForQuery(username().value_or(""))});
        if (filled) query = *base + *filled;
    }
    if (!query) {
        KIT_LOG("%s", "The sync path table gives no node query");
        return false;
    }
    auto data = Fetcher::getBytesFromURL(*query, *this);
    // No reply at all is reported as an unknown user, so a false result means that the path table
    // had no query or the reply was not UTF-8.
    if (!data) raise(kInitializationFailed, "User Name Not Found");
    if (!isUTF8(*data)) return false;
    cluster_ = data->toString();
    return true;
}

bool CryptoUtils::getServerStorageVersion() {
    // Stays at -1 if the fetch throws, so a version from an earlier lookup cannot be mistaken for
    // this one.
    storageVersion_ = -1;
    auto path = Riruzoze::getURIForKey(kMetaGlobalPath);
    std::optional<kit::Value> payload;
    if (path) payload = payloadOf(Fetcher::getWeaveBasicObject(*path, *this));
    syncID_ = payload ? (*payload)["syncID"].string() : std::nullopt;
    // A missing record, a missing field and a value that is no integer all become 0, which the
    // return value reports as failure.
    storageVersion_ = payload ? int((*payload)["storageVersion"].integer().value_or(0)) : 0;
    return storageVersion_ != 0;
}

bool CryptoUtils::hmacMatches(std::string_view ciphertext, const kit::Data& key,
                              std::string_view expectedHex) {
    auto expected = kit::Data::fromHex(expectedHex);
    if (!expected) return false;
    // The tag covers the ciphertext as it was sent, in its Base64 text form, so it must not be
    // decoded before this step. The comparison takes the same time wherever the first difference
    // lies.
    kit::Data tag = kit::KeyDerivation::hmacSHA256(key, kit::Data(ciphertext));
    return kit::KeyDerivation::constantTimeEquals(tag, *expected);
}

std::optional<kit::Value> CryptoUtils::downloadKeysWithUsername(std::string_view accountName,
                                                                const kit::Data& passphraseData) {
    std::string name(accountName);
    // The name goes into the key derivation, so an email address must take the same hashed form as
    // in username().
    if (name.find('@') != std::string::npos) name = encodeEmailAddress(name);
    auto path = Riruzoze::getURIForKey(kKeysPath);
    if (!path) return std::nullopt;
    auto payload = payloadOf(Fetcher::getWeaveBasicObject(*path, *this));
    if (!payload) return std::nullopt;
    auto ciphertext = (*payload)["ciphertext"].string();
    auto iv = (*payload)["IV"].string();
    auto hmac = (*payload)["hmac"].string();
    if (!ciphertext || !iv || !hmac) return std::nullopt;
    auto keys = WeaveKeys::initWithMasterKey(passphraseData, name);
    // Checked before anything is decrypted. A wrong sync key gives a different HMAC key and
    // normally ends here.
    if (!keys || !hmacMatches(*ciphertext, keys->hmacKey(), *hmac)) return std::nullopt;
    auto plaintext = kit::AES::decryptCBC256(keys->cryptoKey(), kit::Data::fromBase64Lax(*iv),
                                             kit::Data::fromBase64Lax(*ciphertext), true);
    if (!plaintext || !isUTF8(*plaintext)) return std::nullopt;
    auto bundle = kit::JSON::parse(plaintext->toString());
    if (!bundle.ok() || !bundle.value().isDictionary()) return std::nullopt;
    return bundle.value();
}

std::optional<kit::Value> CryptoUtils::downloadPrivateKeyBundle() {
    auto path = Riruzoze::getURIForKey(kPrivateKeyPath);
    if (!path) return std::nullopt;
    // Only the outer shape is checked; decryptPrivateKey looks for the fields.
    return payloadOf(Fetcher::getWeaveBasicObject(*path, *this));
}

std::optional<kit::Data> CryptoUtils::decryptPrivateKey(const kit::Value& bundle,
                                                        std::string_view passphrase) {
    auto salt = bundle["salt"].string();
    auto iv = bundle["iv"].string();
    auto keyData = bundle["keyData"].string();
    if (!salt || !iv || !keyData) return std::nullopt;
    // The salt is used whole: the server derived the key from all of it.
    auto key = kit::KeyDerivation::pbkdf2SHA1(kit::Data(passphrase),
                                              kit::Data::fromBase64Lax(*salt), 4096, 32);
    if (!key) return std::nullopt;
    auto blob = kit::AES::decryptCBC256(*key, kit::Data::fromBase64Lax(*iv),
                                        kit::Data::fromBase64Lax(*keyData), true);
    auto rsaKey = rsaKeyFromPKCS8(blob);
    // Only an RSA key goes into the keychain.
    if (rsaKey && !kit::SecKey::fromPKCS1PrivateKey(*rsaKey)) return std::nullopt;
    return rsaKey;
}

// Takes the RSA key out of its PKCS#8 wrapping by fixed offset instead of parsing the header. Byte
// 22 must be the octet string tag, its length follows from byte 23, and the key comes after that.
std::optional<kit::Data> CryptoUtils::rsaKeyFromPKCS8(const std::optional<kit::Data>& blob) {
    if (!blob || blob->length() <= 22) return std::nullopt;
    const std::uint8_t* bytes = blob->bytes();
    std::size_t length = blob->length();
    if (bytes[22] != 0x04) {
        KIT_LOG("%s", "No OCT tag found at offset 22 in RSA key!");
        return std::nullopt;
    }
    // A blob of exactly 23 bytes has the tag but no length byte.
    if (length <= 23) {
        KIT_LOG("%s", "rsa length field longer than buffer");
        return std::nullopt;
    }
    std::size_t keyLength = bytes[23];
    std::size_t start = 24;
    // With the high bit set, the low seven bits say how many length bytes follow. For 82 02 5D,
    // count is 2, the length is 0x025D = 605 and the key starts at 24 + 2 = 26.
    if (keyLength >= 0x80) {
        std::size_t count = keyLength & 0x7f;
        // The first test keeps the loop inside the buffer; the second keeps the length from
        // overflowing as it is shifted together.
        if (length < 24 + count || count > sizeof(std::size_t)) {
            KIT_LOG("%s", "rsa length field longer than buffer");
            return std::nullopt;
        }
        keyLength = 0;
        for (std::size_t i = 0; i < count; ++i) keyLength = (keyLength << 8) | bytes[24 + i];
        start = 24 + count;
    }
    // The checks above guarantee that start is at most length, so the subtraction cannot wrap,
    // whereas start + keyLength could. Bytes after the key are ignored.
    if (keyLength > length - start) {
        KIT_LOG("%s", "rsa key longer than buffer");
        return std::nullopt;
    }
    return kit::Data(bytes + start, keyLength);
}

kit::OSStatus CryptoUtils::installPrivateKeyIntoKeychain(const kit::Data& key,
                                                         const kit::Data& tag) {
    // The status goes back to signInLegacy, which puts the number into the message for the user.
    kit::OSStatus status = kit::Keychain::standard()->addPrivateKey(tag, key, kit::KeyAttributes());
    if (status != kit::Keychain::kSuccess) {
        KIT_LOG("Failed to add private key \"%s\" to the keychain, status: %d",
                tag.toString().c_str(), static_cast<int>(status));
    }
    return status;
}

std::optional<kit::SecKey> CryptoUtils::getKeyNamed(const kit::Data& tag) {
    return kit::Keychain::standard()->findKey(tag);
}

// The collection name is ignored: one default key serves them all. An empty result means that no
// version 5 key is stored.
std::optional<kit::Data> CryptoUtils::encryptionKeyForCollection(std::string_view) const {
    std::string text = defaultAESKey_.objectForKey(kit::KeychainItem::kValueData);
    if (text.empty()) return std::nullopt;
    return kit::Data::fromBase64Lax(text);
}

std::optional<kit::Data> CryptoUtils::hmacKeyForCollection(std::string_view) const {
    std::string text = defaultHMACKey_.objectForKey(kit::KeychainItem::kValueData);
    if (text.empty()) return std::nullopt;
    return kit::Data::fromBase64Lax(text);
}

std::optional<std::string> CryptoUtils::deriveSyncKeyFromPassphrase(std::string_view passphrase,
                                                                    std::string_view salt) {
    auto key = weaveKeyDataFromPassphrase(passphrase, salt);
    if (!key) return std::nullopt;
    // Cut to 26 characters, the length that version5KeyData decodes directly, so the result can be
    // entered as a sync key.
    return userfriendlyBase32Encoding(*key).substr(0, 26);
}

namespace {

bool isDashedVersion5Key(std::string_view key) {
    // One character and five groups of five make 26, or 31 with the dashes. Letters match in
    // either case, 0 and 1 do not, and a regex error counts as no match.
    auto matched = kit::matchesRegex(
        key, "^(?i)[A-Z2-9]{1}-[A-Z2-9]{5}-[A-Z2-9]{5}-[A-Z2-9]{5}-[A-Z2-9]{5}-[A-Z2-9]{5}$");
    return matched.ok() && matched.value();
}

}  // namespace

std::optional<kit::Data> CryptoUtils::version5KeyData(std::string_view syncKey,
                                                      std::string_view syncID) {
    // Length decides first: 26 UTF-16 units are decoded as a key, whatever they contain. Then
    // comes the dashed form, and only what is left is treated as a passphrase and derived with the
    // sync ID.
    if (kit::utf16Length(syncKey) == 26) return userfriendlyBase32Decoding(syncKey);
    if (isDashedVersion5Key(syncKey)) {
        return userfriendlyBase32Decoding(kit::replaceAll(syncKey, "-", ""));
    }
    return weaveKeyDataFromPassphrase(syncKey, syncID);
}

bool CryptoUtils::isVersion5KeyForm(std::string_view syncKey) {
    // Looks at the form alone, so a true result does not promise that the key can be decoded.
    return kit::utf16Length(syncKey) == 26 || isDashedVersion5Key(syncKey);
}

std::string CryptoUtils::version5StoredKey(std::string_view syncKey) {
    // A dashed key is stored as its 26 characters, which version5KeyData reads as the same key. A
    // passphrase is kept exactly as typed, since its own dashes are part of it.
    if (kit::utf16Length(syncKey) != 26 && isDashedVersion5Key(syncKey)) {
        return kit::replaceAll(syncKey, "-", "");
    }
    return std::string(syncKey);
}

std::string CryptoUtils::legacySyncKey(std::string_view syncKey) {
    // Four groups of five with three dashes make 23 bytes. "abcde-fghij-kmnpq-rstuv" becomes the
    // 20 characters "abcdefghijkmnpqrstuv"; any other shape is returned unchanged.
    if (syncKey.size() == 23 && syncKey[5] == '-' && syncKey[11] == '-' && syncKey[17] == '-') {
        return std::string(syncKey.substr(0, 5)) + std::string(syncKey.substr(6, 5)) +
               std::string(syncKey.substr(12, 5)) + std::string(syncKey.substr(18, 5));
    }
    return std::string(syncKey);
}

}  // namespace tavrin
