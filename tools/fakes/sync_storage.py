#!/usr/bin/env python3
"""A fake of a sync storage server (storage protocol 1.0) holding one account, in storage format
version 2, 3 or 5, with HTTP Basic authentication, over plain http or TLS.

Paths answered, as such a server does:
  /user/1.0/<user>/node/weave              the node query: the cluster URL as plain text, or 404
  /1.0/<user>/storage/meta/global          the metaglobal record ("syncID", "storageVersion")
  /1.0/<user>/storage/crypto/keys          version 5: the key bundle, encrypted and MACed under
                                           HKDF(sync key, "Sync-AES_256_CBC-HMAC256" + user, 64)
  /1.0/<user>/storage/keys/privkey         versions 2, 3: salt, iv and keyData (AES-256-CBC of a
                                           PKCS#8 RSA key under PBKDF2-HMAC-SHA1(key, salt, 4096))
  /1.0/<user>/storage/keys/pubkey          versions 2, 3: the public key
  /1.0/<user>/storage/crypto/<name>        versions 2, 3: a record key wrapped with the RSA key in
                                           "keyring", named by the full URL of keys/pubkey
                                           (version 2) or by "../keys/pubkey" (version 3)
  /1.0/<user>/storage/clients/<id>         GET and PUT; a PUT is decrypted and verified here
  /1.0/<user>/storage/tabs|bookmarks|history   JSON arrays of full records; "newer", "limit" and
                                           "sort" ("index", "newest", "oldest") honoured
  /release                                 lets go of the requests held so far (no credentials)

The scenario is a JSON object (--scenario-file); its keys, all optional but "name":
  user, password        the account (default "sync-user" / "sync-password"); a request with other
                        Basic credentials, or none, gets 401
  storageVersion        written into meta/global (default 5); syncID likewise (default a fixed id)
  syncKeyHex            version 5: the 16 key bytes in hex
  passphrase            version 5 without syncKeyHex: the key is PBKDF2-HMAC-SHA1 of it with the
                        syncID as salt, 4096 rounds, 16 bytes; versions 2 and 3: the text the
                        private key is encrypted under
  saltLength            versions 2, 3: bytes of the private key bundle's salt (default 16)
  cluster               the node query's answer (default this server's own base, from "Host")
  nodeStatus            the node query's status instead (404...)
  noMetaGlobal, noKeys  answer 404 there
  badKeysHMAC           the key bundle's "hmac" does not match
  badHMAC               record ids whose "hmac" is wrong
  clients               records to hold at the start: objects of "id" (the record id), "cleartext"
                        and optionally "at" (the id it is held under, when not its own),
                        "badHMAC" or "garbage" (a payload that is not encrypted)
  clientPutStatus       the status of every client PUT (the record is not kept when not 200)
  collections           {"tabs"|"bookmarks"|"history": [cleartexts with "id", and "modified" and
                        "sortindex" for the record]}
  answers               scripted answers, the first match wins: objects of "path" (a regular
                        expression searched in the path), optionally "method", "times" (how many
                        requests it answers; all when absent), "status", "stall" (never answered)
                        or "hold" (answered once /release was asked)
  stateFile             a file that receives, after each request, what the fake holds: the client
                        records as decrypted and verified here, and a count of record-key fetches

Every request goes to the log (fakebase) with its headers, credentials included, and query. The
fake's crypto is its own (hashlib, hmac and python3-cryptography); it imports nothing of the
project's code.
"""

import base64
import hashlib
import hmac
import json
import os
import re
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fakebase import FakeService, Reply  # noqa: E402

from cryptography.hazmat.primitives import serialization  # noqa: E402
from cryptography.hazmat.primitives.asymmetric import padding as rsa_padding, rsa  # noqa: E402
from fakecrypto import aes_decrypt, aes_encrypt, hkdf_expand  # noqa: E402


def b64(data):
    return base64.b64encode(data).decode("ascii")


class Keys:
    """An encryption key and an HMAC key."""

    def __init__(self, encryption, mac):
        self.encryption = encryption
        self.mac = mac


def seal(keys, cleartext, record_id, bad_hmac=False, encryption=None, modified=None,
         sortindex=None):
    """A record (WBO) of `cleartext` under `keys`."""
    iv = os.urandom(16)
    ciphertext = b64(aes_encrypt(keys.encryption, iv, json.dumps(cleartext).encode("utf-8")))
    tag = hmac.new(keys.mac, ciphertext.encode("ascii"), hashlib.sha256).hexdigest()
    if bad_hmac:
        tag = ("0" if tag[0] != "0" else "1") + tag[1:]
    payload = {"ciphertext": ciphertext, "IV": b64(iv), "hmac": tag}
    if encryption:
        payload["encryption"] = encryption
    record = {"id": record_id, "payload": json.dumps(payload),
              "modified": modified if modified is not None else round(time.time(), 2)}
    if sortindex is not None:
        record["sortindex"] = sortindex
    return record


def open_record(keys, record):
    """The cleartext of `record` and whether it verified; (None, reason) when it does not open."""
    try:
        payload = json.loads(record["payload"])
        ciphertext = payload["ciphertext"]
        expected = hmac.new(keys.mac, ciphertext.encode("ascii"), hashlib.sha256).hexdigest()
        verified = hmac.compare_digest(expected, payload["hmac"])
        plaintext = aes_decrypt(keys.encryption, base64.b64decode(payload["IV"]),
                                base64.b64decode(ciphertext))
        cleartext = json.loads(plaintext.decode("utf-8"))
    except (KeyError, ValueError, TypeError) as error:
        return None, "does not open: %s" % error
    if cleartext.get("id") != record.get("id"):
        return None, "the cleartext id differs from the record id"
    return cleartext, verified


class SyncStorage(FakeService):
    description = "fake of a sync storage server (storage protocol 1.0, formats 2, 3 and 5)"

    def check_scenario(self, scenario):
        version = scenario.get("storageVersion", 5)
        if not isinstance(version, int):
            return "storageVersion must be an integer"
        if version == 5 and not scenario.get("syncKeyHex") and not scenario.get("passphrase"):
            if scenario["name"] != "default":
                return "a version-5 scenario needs syncKeyHex or passphrase"
        if version in (2, 3) and not scenario.get("passphrase"):
            return "a version-2 or version-3 scenario needs passphrase"
        return None

    def __init__(self, argv=None):
        super().__init__(argv)
        s = self.scenario
        self.user = s.get("user", "sync-user")
        self.password = s.get("password", "sync-password")
        self.version = s.get("storageVersion", 5)
        self.sync_id = s.get("syncID", "fake-sync-id")
        self.lock = threading.RLock()
        self.released = threading.Event()
        self.key_fetches = 0
        self.clients = {}  # id -> record as stored
        self.client_checks = {}  # id -> {"cleartext", "verified"} of the last PUT
        self.default_keys = Keys(os.urandom(32), os.urandom(32))
        self.record_keys = {}  # crypto record name -> 32 bytes
        if self.version == 5:
            if s.get("syncKeyHex"):
                self.sync_key = bytes.fromhex(s["syncKeyHex"])
            elif s.get("passphrase"):
                self.sync_key = hashlib.pbkdf2_hmac("sha1", s["passphrase"].encode("utf-8"),
                                                    self.sync_id.encode("utf-8"), 4096, 16)
            else:
                self.sync_key = os.urandom(16)
        if self.version in (2, 3):
            self.rsa = rsa.generate_private_key(public_exponent=65537, key_size=2048)
            salt = os.urandom(s.get("saltLength", 16))
            iv = os.urandom(16)
            key = hashlib.pbkdf2_hmac("sha1", s["passphrase"].encode("utf-8"), salt, 4096, 32)
            pkcs8 = self.rsa.private_bytes(serialization.Encoding.DER,
                                           serialization.PrivateFormat.PKCS8,
                                           serialization.NoEncryption())
            self.privkey = {"salt": b64(salt), "iv": b64(iv),
                            "keyData": b64(aes_encrypt(key, iv, pkcs8))}

    # -- the account's keys --------------------------------------------------------------------

    def bundle_keys(self):
        out = hkdf_expand(self.sync_key, b"Sync-AES_256_CBC-HMAC256" + self.user.encode("utf-8"),
                          64)
        return Keys(out[:32], out[32:])

    def record_key(self, name):
        with self.lock:
            if name not in self.record_keys:
                self.record_keys[name] = os.urandom(32)
            return self.record_keys[name]

    def keys_for(self, base, encryption=None):
        """The keys of a record: version 5's default pair, or the record key of `encryption`."""
        if self.version == 5:
            return self.default_keys
        name = (encryption or base + "crypto/clients").rsplit("/", 1)[-1]
        key = self.record_key(name)
        return Keys(key, b64(key).encode("ascii"))

    # -- answers -------------------------------------------------------------------------------

    def authorized(self, headers):
        expected = "Basic " + b64(("%s:%s" % (self.user, self.password)).encode("utf-8"))
        return headers.get("Authorization") == expected

    def scripted(self, method, path):
        with self.lock:
            for answer in self.scenario.get("answers", []):
                if answer.get("method") and answer["method"] != method:
                    continue
                if not re.search(answer["path"], path):
                    continue
                if "times" in answer:
                    if answer["times"] <= 0:
                        continue
                    answer["times"] -= 1
                return answer
        return None

    def answer(self, method, path, query, headers, body):
        if path == "/release":
            self.released.set()
            return Reply(200, "released", "text/plain")
        script = self.scripted(method, path)
        if script:
            if script.get("stall"):
                return Reply(stall=True)
            if script.get("hold"):
                self.released.wait()
            if "status" in script:
                return self.reply(script["status"], script.get("body", "scripted"))
        if not self.authorized(headers):
            return self.reply(401, "\"unauthorized\"")
        try:
            reply = self.storage(method, path, query, headers, body)
        finally:
            self.write_state()
        return reply

    @staticmethod
    def reply(status, body):
        """A plain answer; a 401 carries the Basic challenge, as the server sends it."""
        challenge = {"WWW-Authenticate": 'Basic realm="Sync"'} if status == 401 else None
        return Reply(status, body, "text/plain", headers=challenge)

    def storage(self, method, path, query, headers, body):
        s = self.scenario
        user = urllib.parse.quote(self.user, safe="")
        if path == "/user/1.0/%s/node/weave" % user:
            if s.get("nodeStatus"):
                return Reply(s["nodeStatus"], "\"no such user\"")
            scheme = "https" if self.args.cert else "http"
            cluster = s.get("cluster", "%s://%s/" % (scheme, headers.get("Host")))
            return Reply(200, cluster, "text/plain")
        prefix = "/1.0/%s/storage/" % user
        if not path.startswith(prefix):
            return Reply(404, "\"not found\"")
        scheme = "https" if self.args.cert else "http"
        base = "%s://%s%s" % (scheme, headers.get("Host"), prefix)
        rest = urllib.parse.unquote(path[len(prefix):])
        params = urllib.parse.parse_qs(query)

        if rest == "meta/global":
            if s.get("noMetaGlobal"):
                return Reply(404, "0")
            payload = {"syncID": self.sync_id, "storageVersion": self.version}
            return Reply.json({"id": "global", "payload": json.dumps(payload),
                               "modified": round(time.time(), 2)})
        if rest == "crypto/keys" and self.version == 5:
            if s.get("noKeys"):
                return Reply(404, "0")
            bundle = {"id": "keys", "collection": "crypto", "collections": {},
                      "default": [b64(self.default_keys.encryption), b64(self.default_keys.mac)]}
            return Reply.json(seal(self.bundle_keys(), bundle, "keys",
                                   bad_hmac=s.get("badKeysHMAC", False)))
        if self.version in (2, 3) and rest == "keys/privkey":
            return Reply.json({"id": "privkey", "payload": json.dumps(self.privkey)})
        if self.version in (2, 3) and rest == "keys/pubkey":
            public = self.rsa.public_key().public_bytes(
                serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
            return Reply.json({"id": "pubkey",
                               "payload": json.dumps({"type": "pubkey", "keyData": b64(public)})})
        if self.version in (2, 3) and rest.startswith("crypto/"):
            name = rest[len("crypto/"):]
            with self.lock:
                self.key_fetches += 1
            entry = base + "keys/pubkey" if self.version == 2 else "../keys/pubkey"
            wrapped = self.rsa.public_key().encrypt(self.record_key(name), rsa_padding.PKCS1v15())
            payload = {"keyring": {entry: {"wrapped": b64(wrapped)}}}
            return Reply.json({"id": name, "payload": json.dumps(payload)})
        if rest.startswith("clients/"):
            return self.client(method, rest[len("clients/"):], base, body)
        collection = rest.split("?")[0]
        if collection in ("tabs", "bookmarks", "history"):
            return Reply.json(self.collection(collection, base, params))
        return Reply(404, "0")

    def client(self, method, client_id, base, body):
        s = self.scenario
        with self.lock:
            if not self.clients:
                for held in s.get("clients", []):
                    self.clients[held.get("at", held["id"])] = self.held_client(held, base)
        if method == "PUT":
            status = s.get("clientPutStatus", 200)
            try:
                record = json.loads(body.decode("utf-8"))
            except ValueError:
                return Reply(400, "\"not json\"")
            encryption = None
            try:
                encryption = json.loads(record["payload"]).get("encryption")
            except (KeyError, ValueError, TypeError):
                pass
            cleartext, verified = open_record(self.keys_for(base, encryption), record)
            with self.lock:
                self.client_checks[client_id] = {"cleartext": cleartext, "verified": verified,
                                                 "encryption": encryption,
                                                 "recordId": record.get("id")}
                if status == 200:
                    self.clients[client_id] = record
            if status != 200:
                return Reply(status, "\"refused\"")
            return Reply(200, json.dumps(record.get("modified", time.time())))
        with self.lock:
            record = self.clients.get(client_id)
        if record is None:
            return Reply(404, "0")
        return Reply.json(record)

    def held_client(self, held, base):
        if held.get("garbage"):
            return {"id": held["id"], "payload": json.dumps({"ciphertext": "not encrypted",
                                                            "IV": "", "hmac": "00"})}
        encryption = None if self.version == 5 else base + "crypto/clients"
        return seal(self.keys_for(base, encryption), held["cleartext"], held["id"],
                    bad_hmac=held.get("badHMAC", False), encryption=encryption)

    def collection(self, name, base, params):
        s = self.scenario
        bad = set(s.get("badHMAC", []))
        encryption = None if self.version == 5 else base + "crypto/" + name
        items = list(s.get("collections", {}).get(name, []))
        if "newer" in params:
            newer = float(params["newer"][0])
            items = [i for i in items if i.get("modified", 0) > newer]
        sort = params.get("sort", [None])[0]
        if sort == "index":
            items.sort(key=lambda i: -i.get("sortindex", 0))
        elif sort == "newest":
            items.sort(key=lambda i: -i.get("modified", 0))
        elif sort == "oldest":
            items.sort(key=lambda i: i.get("modified", 0))
        if "limit" in params:
            items = items[:int(params["limit"][0])]
        keys = self.keys_for(base, encryption)
        records = []
        for item in items:
            cleartext = {k: v for k, v in item.items() if k not in ("modified", "sortindex")}
            records.append(seal(keys, cleartext, item["id"], bad_hmac=item["id"] in bad,
                                encryption=encryption, modified=item.get("modified"),
                                sortindex=item.get("sortindex")))
        return records

    def write_state(self):
        path = self.scenario.get("stateFile")
        if not path:
            return
        with self.lock:
            state = {"keyFetches": self.key_fetches, "clientPuts": self.client_checks}
        temporary = path + ".tmp"
        with open(temporary, "w", encoding="utf-8") as f:
            json.dump(state, f)
        os.replace(temporary, path)


if __name__ == "__main__":
    SyncStorage().run()
