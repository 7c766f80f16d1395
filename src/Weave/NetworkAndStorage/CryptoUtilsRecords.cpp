// The record side of the sync account: opening, checking and writing records, the record keys
// of versions 2 and 3, and this device's client record.

#include <fstream>
#include <sstream>

#include "Weave/NetworkAndStorage/CryptoUtils.h"
#include "Weave/NetworkAndStorage/Fetcher.h"
#include "Weave/NetworkAndStorage/Riruzoze.h"
#include "kit/device/Device.h"
#include "kit/foundation/Date.h"
#include "kit/foundation/Error.h"
#include "kit/foundation/JSON.h"
#include "kit/foundation/Localization.h"
#include "kit/foundation/Log.h"
#include "kit/foundation/Sandbox.h"
#include "kit/foundation/Strings.h"
#include "kit/security/AES.h"
#include "kit/security/KeyDerivation.h"
#include "kit/security/SecureRandom.h"
#include "kit/security/UUID.h"

namespace tavrin {
namespace {

// The status a failed RSA decryption reports (the platform's decode error).
constexpr long kDecodeErrorStatus = -26275;

// Missing data, empty data and text that does not parse all give nil, so callers cannot tell them
// apart. The parsed value may be of another JSON type than a dictionary, which is why callers test
// isDictionary() before they index into it.
std::optional<kit::Value> parseJSON(const std::optional<kit::Data>& data) {
    if (!data || data->empty()) return std::nullopt;
    auto value = kit::JSON::parse(data->toString());
    if (!value.ok()) return std::nullopt;
    return value.value();
}

std::optional<kit::Value> parseJSON(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    auto value = kit::JSON::parse(*text);
    if (!value.ok()) return std::nullopt;
    return value.value();
}

}  // namespace

// Forms the name under which unpackSymmetricKey looks up this account's entry in a key record's
// keyring, so it must match the keyring's text exactly. Version 2 uses the absolute URL, the other
// versions a relative one: a path "keys/pubkey" becomes "../keys/pubkey".
std::string CryptoUtils::publicKeyName() const {
    std::string path = Riruzoze::getURIForKey(kPublicKeyPath).value_or("");
    if (storageVersion_ == 2) return absoluteURLForEngine(path);
    return "../" + path;
}

// Opens the record from the outside in: the payload string is itself JSON, its ciphertext decrypts
// to JSON again, and that inner object is the result. A record that fails a check gives nil, while
// a key that cannot be had under versions 2 and 3 leaves as an exception from
// getSymmetricKeyForUrl. fetchAndUpdateClientRecord relies on this difference.
std::optional<kit::Value> CryptoUtils::decryptDataObject(const kit::Value& record,
                                                         bool mustVerify) {
    auto payload = parseJSON(record["payload"].string());
    if (!payload || !payload->isDictionary()) return std::nullopt;
    auto keyURL = (*payload)["encryption"].string();
    if (storageVersion_ == 2 && !keyURL) return std::nullopt;

    auto ivText = (*payload)["IV"].string();
    auto ciphertextText = (*payload)["ciphertext"].string();
    std::optional<kit::Data> key;
    std::optional<kit::Data> hmacKey;
    if (storageVersion_ == 5) {
        key = encryptionKeyForCollection("");
        hmacKey = hmacKeyForCollection("");
    } else if (storageVersion_ == 2 || storageVersion_ == 3) {
        if (!keyURL) return std::nullopt;
        key = getSymmetricKeyForUrl(*keyURL);
        // Here the HMAC key is the base64 text of the symmetric key, not its raw bytes.
        // encryptDataObject with a key URL builds it the same way; if the two differed, this
        // device could not verify its own records.
        hmacKey = kit::Data(key->base64());
    } else {
        return std::nullopt;
    }
    if (!ivText || !ciphertextText || !key) return std::nullopt;
    auto hmacText = (*payload)["hmac"].string();
    // The HMAC covers the base64 text as it stands in the payload, not the decoded bytes. A
    // missing HMAC key or a missing hmac field counts as not verified.
    auto verified = [&] {
        return hmacKey && hmacText && hmacMatches(*ciphertextText, *hmacKey, *hmacText);
    };
    // A record that must verify is checked before any of it is decrypted.
    if (mustVerify && !verified()) {
        KIT_LOG("%s", "Ignoring record: hmac does not verify encrypted object!");
        return std::nullopt;
    }
    auto plaintext = kit::AES::decryptCBC256(*key, kit::Data::fromBase64Lax(*ivText),
                                             kit::Data::fromBase64Lax(*ciphertextText), true);
    if (!plaintext || plaintext->empty()) {
        KIT_LOG("%s", "Ignoring record: unable to decrypt");
        return std::nullopt;
    }
    auto cleartext = parseJSON(plaintext);
    if (!cleartext || !cleartext->isDictionary()) {
        KIT_LOG("%s", "Ignoring record: unable to decrypt WBO JSON");
        return std::nullopt;
    }
    // The HMAC does not cover the outer id, so the copy inside the ciphertext is what ties the
    // content to its record. Without this test a valid payload stored under another id would be
    // accepted.
    if (!((*cleartext)["id"] == record["id"])) {
        KIT_LOG("%s", "Ignoring record: object id does not match encryptyed object id!");
        return std::nullopt;
    }
    // A deletion has to pass the HMAC test even when the caller did not ask for one. A "deleted"
    // that is absent or not a boolean counts as false.
    bool deleted = (*cleartext)["deleted"].boolean().value_or(false);
    if (!deleted && !mustVerify) return cleartext;
    if (!mustVerify && !verified()) {
        KIT_LOG("%s", "Ignoring record: hmac does not verify encrypted object!");
        return std::nullopt;
    }
    return cleartext;
}

// Builds the layers that decryptDataObject opens: JSON, AES, base64, then an HMAC over the base64
// text. The payload is serialized to a string of its own, because the record carries it as text
// and not as a nested object.
std::optional<kit::Value> CryptoUtils::encryptWithKeys(const kit::Value& cleartext,
                                                       std::string_view id, const kit::Data& key,
                                                       const kit::Data& hmacKey,
                                                       const std::optional<std::string>& keyURL) {
    auto text = kit::JSON::serialize(cleartext);
    if (!text.ok()) return std::nullopt;
    // A new IV for each record keeps equal cleartexts from giving equal ciphertexts under the same
    // key.
    kit::Data iv = makeRandomBytesOfLength(16);
    auto ciphertext = kit::AES::encryptCBC256(key, iv, kit::Data(text.value()), true);
    if (!ciphertext) return std::nullopt;
    std::string ciphertextText = ciphertext->base64();
    kit::Value payload = kit::Value::dictionary(
        {{"ciphertext", ciphertextText},
         {"IV", iv.base64()},
         {"hmac", kit::KeyDerivation::hmacSHA256(hmacKey, kit::Data(ciphertextText)).hex()}});
    if (keyURL) payload.set("encryption", *keyURL);
    auto payloadText = kit::JSON::serialize(payload);
    if (!payloadText.ok()) return std::nullopt;
    return kit::Value::dictionary({{"id", std::string(id)},
                                   {"payload", payloadText.value()},
                                   {"modified", kit::Date::now().timeIntervalSince1970()}});
}

std::optional<kit::Value> CryptoUtils::encryptDataObject(const kit::Value& cleartext,
                                                         std::string_view id) {
    auto key = encryptionKeyForCollection("");
    auto hmacKey = hmacKeyForCollection("");
    if (!key || !hmacKey) return std::nullopt;
    return encryptWithKeys(cleartext, id, *key, *hmacKey, std::nullopt);
}

// The key may have to be fetched first, so callers must be ready for a kit::NamedException as well
// as for nil.
std::optional<kit::Value> CryptoUtils::encryptDataObject(const kit::Value& cleartext,
                                                         std::string_view id,
                                                         std::string_view keyURL) {
    kit::Data key = getSymmetricKeyForUrl(keyURL);
    return encryptWithKeys(cleartext, id, key, kit::Data(key.base64()), std::string(keyURL));
}

// The lock is not held during the fetch, so a slow server does not block other users of the cache.
// Two threads may then fetch the same key, and emplace keeps the entry stored first. A failure is
// not cached, so the next call tries again; exceptions from Fetcher pass through unchanged.
kit::Data CryptoUtils::getSymmetricKeyForUrl(std::string_view keyURL) {
    {
        std::lock_guard lock(cacheMutex_);
        auto found = symmetricKeyCache_.find(keyURL);
        if (found != symmetricKeyCache_.end()) return found->second;
    }
    std::string url(keyURL);
    std::string name = url.substr(url.rfind('/') == std::string::npos ? 0 : url.rfind('/') + 1);
    std::optional<kit::Data> key;
    if (privateKey_ && !name.empty()) {
        auto body = Fetcher::getBytesFromURL(cryptoKeyURLForEngine(name), *this);
        if (body) key = unpackSymmetricKey(*body, publicKeyName(), *privateKey_);
    }
    if (!key) throw kit::NamedException(kCryptoFail, kit::localized("Incorrect Secret Phrase"));
    std::lock_guard lock(cacheMutex_);
    symmetricKeyCache_.emplace(url, *key);
    return *key;
}

// A layer that is missing or of the wrong shape gives nil, which getSymmetricKeyForUrl turns into
// its "Incorrect Secret Phrase" exception.
std::optional<kit::Data> CryptoUtils::unpackSymmetricKey(const kit::Data& body,
                                                         std::string_view name,
                                                         const kit::SecKey& key) {
    auto record = parseJSON(std::optional<kit::Data>(body));
    if (!record || !record->isDictionary()) return std::nullopt;
    auto payload = parseJSON((*record)["payload"].string());
    if (!payload || !payload->isDictionary()) return std::nullopt;
    auto wrapped = (*payload)["keyring"][name]["wrapped"].string();
    if (!wrapped) return std::nullopt;
    return decryptSymmetricKey(kit::Data::fromBase64Lax(*wrapped), key);
}

std::optional<kit::Data> CryptoUtils::decryptSymmetricKey(const kit::Data& wrapped,
                                                          const kit::SecKey& key) {
    auto plain = key.decryptPKCS1(wrapped);
    if (!plain) {
        KIT_LOG("Failed to decrypt symmetric key, error: %ld", kDecodeErrorStatus);
        return std::nullopt;
    }
    return plain;
}

// A failed draw comes back as empty data, not as nil.
kit::Data CryptoUtils::makeRandomBytesOfLength(std::size_t count) {
    return kit::SecureRandom::bytes(count).value_or(kit::Data());
}

// The id must stay the same between runs, since the client record is stored under it, so it is
// kept in a file and made only when that file is missing or empty. Putting "0" for each of the
// four dashes keeps the length at 36.
std::string CryptoUtils::UUID() {
    std::string path = kit::Sandbox::libraryDirectory() + "/uuid";
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        if (in && (text << in.rdbuf()) && !text.str().empty()) return text.str();
    }
    std::string id = kit::replaceAll(kit::UUID::string(), "-", "0");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << id;
    return id;
}

// Gives true when a matching record is already there or the upload was accepted. Exceptions from
// the first fetch reach the caller; those from the later steps are caught here and become false.
bool CryptoUtils::fetchAndUpdateClientRecord() {
    std::string clientID = UUID();
    auto path = clientPath(clientID);
    if (!path) return false;
    auto record = parseJSON(Fetcher::getWeaveBasicObject(*path, *this));
    if (record && record->isDictionary()) {
        std::optional<kit::Value> cleartext;
        bool stale = false;
        try {
            cleartext = decryptDataObject(*record, true);
        } catch (const kit::NamedException&) {
            // The key named by the stored record could not be had, so the record is replaced. This
            // can still succeed, because the new record uses this account's own key URL, which may
            // differ from the old one.
            stale = true;
        }
        if (!stale) {
            // A record that was fetched but does not verify or decrypt is left as it is on the
            // server.
            if (!cleartext) return false;
            if ((*cleartext)["id"].string() == clientID) {
                KIT_LOG("%s", "found matching mobile client record");
                return true;
            }
        }
        KIT_LOG("%s", "found incorrect or stale mobile client record, updating");
    } else {
        KIT_LOG("%s", "did not find matching mobile client record, adding.");
        if (storageVersion_ == 5 && !encryptionKeyForCollection("")) {
            KIT_LOG("%s", "Not updating client record because we don't have an encryption key");
            return false;
        }
    }
    std::string name = kit::Device::name();
    kit::Value cleartext = kit::Value::dictionary(
        {{"id", clientID}, {"name", name.empty() ? "iPad" : name}, {"type", "mobile"}});
    std::optional<kit::Value> encrypted;
    try {
        if (storageVersion_ == 5) {
            encrypted = encryptDataObject(cleartext, clientID);
        } else {
            // Without a configured key path nothing is encrypted, and the method ends with false
            // below.
            auto symkey = Riruzoze::getURIForKey(kClientSymkeyPath);
            if (symkey)
                encrypted = encryptDataObject(cleartext, clientID, cryptoKeyURLForEngine(*symkey));
        }
    } catch (const kit::NamedException& e) {
        KIT_LOG("Unable to register mobile client with server: %s", e.what());
        return false;
    }
    if (!encrypted) return false;
    auto body = kit::JSON::serialize(*encrypted);
    if (!body.ok()) return false;
    try {
        auto answer = Fetcher::putWeaveBasicObject(kit::Data(body.value()), *path, *this);
        // A refused upload is no success.
        return answer.has_value();
    } catch (const kit::NamedException& e) {
        KIT_LOG("Unable to register mobile client with server: %s", e.what());
        return false;
    }
}

}  // namespace tavrin
