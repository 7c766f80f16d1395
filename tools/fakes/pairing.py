#!/usr/bin/env python3
"""A fake of the pairing service's key-exchange channel, which also plays the computer that sends
the account's credentials.

The channel service, as the real one speaks:
  GET  /new_channel   200 with the new channel's id as a JSON string, such as "\\"a3k9q\\""
  PUT  /<channel>     "If-None-Match: *" (the slot must be empty) or "If-Match: <etag>" (the
                      slot must still hold that version); 200 with a fresh "ETag", else 412
  GET  /<channel>     "If-None-Match: <etag>": 304 while the slot holds that version, else 200
                      with the slot's message and its "ETag"
  POST /report        200; the fake's log keeps its X-KeyExchange-Id, -Cid and -Log headers
  Any request without "X-KeyExchange-Id" gets 400; other paths 404.

The sender: a line "code XXXX-XXXX-<channel>" on standard input is the code the user typed (the
receiver shows it); the fake prints "sender has the code" once it has acted on it. The sender
then reads "receiver1" and answers "sender1", reads "receiver2"
and answers "sender2", checks that "receiver3" decrypts to "0123456789ABCDEF" and answers
"sender3" with the scenario's credentials. Whenever it has written a message it prints
"sender wrote <type>"; when it refuses one of the receiver's messages it prints "sender refused
<type>: <why>" and writes nothing more. The J-PAKE side is this file's own: Python integers,
its own proof hash, checks and key derivation; HMAC and HKDF from the standard library, AES from
python3-cryptography.

Scenarios (--scenario NAME, or --scenario-file with {"name": NAME, ...}; a file may also give
"credentials" (the object sent in "sender3") and "channel" (the id every new channel gets)):
  pair              a whole pairing (the default)
  put1-412          the first PUT is stored but answered 412, as after a lost answer
  channel-status    /new_channel answers 503
  channel-short     /new_channel answers 200 with one character
  put1-status       the "receiver1" PUT answers 500
  put2-status       the "receiver2" PUT answers 500
  put3-status       the "receiver3" PUT answers 500
  get-status        GETs answer 500
  no-etag           PUT answers carry no ETag
  silent1, silent2, silent3
                    the sender never answers "receiver1" (2, 3): GETs answer 304 for ever
  hangup-get        GETs are closed without an answer
  stall-get         GETs are read and never answered
  wrong-type        "sender1" carries the type "sender2"
  not-json          "sender1" is text that is not JSON
  missing-b         the "zkp_x2" of "sender1" has no "b"
  payload-list      the payload of "sender1" is a list
  other-signer      the proofs of "sender1" are made under the name "intruder"
  gx2-one           "sender1" has a "gx2" of "1" (with its true proof, for x2 = 0)
  gr-zero           the "zkp_x1" of "sender1" has a "gr" of "0"
  bad-proof2        the "b" of "sender2"'s proof is off by one
  hmac-62           "sender3"'s "hmac" has 62 hex digits
  hmac-decoded      "sender3"'s "hmac" is made over the decoded ciphertext bytes
  bad-iv            "sender3"'s "IV" decodes to 8 bytes
  bad-padding       "sender3"'s last block decrypts to an impossible padding (with a true HMAC)
  not-utf8          "sender3"'s plaintext is not UTF-8
"""

import base64
import hashlib
import hmac
import json
import os
import secrets
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from fakebase import FakeService, Reply  # noqa: E402

from fakecrypto import aes_decrypt, aes_encrypt, hkdf_expand  # noqa: E402

SCENARIOS = (
    "pair", "put1-412", "channel-status", "channel-short", "put1-status", "put2-status",
    "put3-status", "get-status", "no-etag", "silent1", "silent2", "silent3", "hangup-get",
    "wrong-type", "not-json", "missing-b", "payload-list", "other-signer", "gx2-one", "gr-zero",
    "stall-get", "bad-proof2", "hmac-62", "hmac-decoded", "bad-iv", "bad-padding", "not-utf8",
)

DEFAULT_CREDENTIALS = {
    "account": "someone@example.test",
    "password": "correct horse",
    "synckey": "a-bcdef-ghijk-mnpqr-stuvw-xyz23",
    "serverURL": "https://sync.example.test/",
}

# NIST's example DSA domain parameters for L = 3072, N = 256.
P = int(
    "90066455B5CFC38F9CAA4A48B4281F292C260FEEF01FD61037E56258A7795A1C"
    "7AD46076982CE6BB956936C6AB4DCFE05E6784586940CA544B9B2140E1EB523F"
    "009D20A7E7880E4E5BFA690F1B9004A27811CD9904AF70420EEFD6EA11EF7DA1"
    "29F58835FF56B89FAA637BC9AC2EFAAB903402229F491D8D3485261CD068699B"
    "6BA58A1DDBBEF6DB51E8FE34E8A78E542D7BA351C21EA8D8F1D29F5D5D159394"
    "87E27F4416B0CA632C59EFD1B1EB66511A5A0FBF615B766C5862D0BD8A3FE7A0"
    "E0DA0FB2FE1FCB19E8F9996A8EA0FCCDE538175238FC8B0EE6F29AF7F642773E"
    "BE8CD5402415A01451A840476B2FCEB0E388D30D4B376C37FE401C2A2C2F941D"
    "AD179C540C1C8CE030D460C4D983BE9AB0B20F69144C1AE13F9383EA1C08504F"
    "B0BF321503EFE43488310DD8DC77EC5B8349B8BFE97C2C560EA878DE87C11E3D"
    "597F1FEA742D73EEC7F37BE43949EF1A0D15C3F3E3FC0A8335617055AC91328E"
    "C22B50FC15B941D3D1624CD88BC25F3E941FDDC6200689581BFEC416B4B2CB73", 16)
Q = int("CFA0478A54717B08CE64805B76E5B14249A77A4838469DF7F7DC987EFCCFB11D", 16)
G = int(
    "5E5CBA992E0A680D885EB903AEA78E4A45A469103D448EDE3B7ACCC54D521E37"
    "F84A4BDD5B06B0970CC2D2BBB715F7B82846F9A0C393914C792E6A923E2117AB"
    "805276A975AADB5261D91673EA9AAFFEECBFA6183DFCB5D3B7332AA19275AFA1"
    "F8EC0B60FB6F66CC23AE4870791D5982AAD1AA9485FD8F4A60126FEB2CF05DB8"
    "A7F0F09B3397F3937F2E90B9E5B9C9B6EFEF642BC48351C46FB171B9BFA9EF17"
    "A961CE96C7E7A7CC3D3D03DFAD1078BA21DA425198F07D2481622BCE45969D9C"
    "4D6063D72AB7A0F08B2F49A7CC6AF335E08C4720E31476B67299E231F8BD90B3"
    "9AC3AE3BE0C6B6CACEF8289A2E2873D58E51E029CAFBD55E6841489AB66B5B4B"
    "9BA6E2F784660896AFF387D92844CCB8B69475496DE19DA2E58259B090489AC8"
    "E62363CDF82CFD8EF2A427ABCD65750B506F56DDE3B988567A88126B914D7828"
    "E2B63A6D7ED0747EC59E0E0A23CE7D8A74C1D2C2A7AFB6A29799620F00E11C33"
    "787F7DED3B30E1A22D09F1FBDA1ABBBFBF25CAE05A13F812E34563F99410E73B", 16)
# The group as the arithmetic needs it: a 3072-bit p, a 256-bit q, and g of order q.
assert P.bit_length() == 3072 and Q.bit_length() == 256 and pow(G, Q, P) == 1 and G != 1

SIGNER = "sender"
PEER = "receiver"
CONFIRMATION = b"0123456789ABCDEF"
KEY_INFO = b"Sync-AES_256_CBC-HMAC256"


class Refused(Exception):
    """A message of the receiver that the sender does not accept."""


def number_bytes(n):
    """The shortest big-endian form (no bytes for zero)."""
    return n.to_bytes((n.bit_length() + 7) // 8, "big")


def number_text(n):
    """Lower-case hex, two digits per byte of the shortest form; zero is "0"."""
    return number_bytes(n).hex() or "0"


def number_of(text):
    if not isinstance(text, str):
        raise Refused("a number is not text")
    try:
        return int(text, 16)
    except ValueError:
        raise Refused("not a hex number: %r" % text)


def proof_hash(generator, gr, gx, name):
    digest = hashlib.sha256()
    for field in (number_bytes(generator), number_bytes(gr), number_bytes(gx), name.encode()):
        digest.update(len(field).to_bytes(2, "big") + field)
    return int.from_bytes(digest.digest(), "big")


def prove(x, generator, name=SIGNER):
    gx = pow(generator, x, P)
    r = secrets.randbelow(Q)
    gr = pow(generator, r, P)
    b = (r - x * proof_hash(generator, gr, gx, name)) % Q
    return gx, {"gr": number_text(gr), "b": number_text(b), "id": name}


def verify(gx, proof, generator, what):
    if not isinstance(proof, dict):
        raise Refused("%s: no proof" % what)
    gr = number_of(proof.get("gr"))
    b = number_of(proof.get("b"))
    if not (0 < gx < P - 1) or pow(gx, Q, P) != 1:
        raise Refused("%s: an illegal public value" % what)
    if gr == 0:
        raise Refused("%s: a zero gr" % what)
    h = proof_hash(generator, gr, gx, PEER)
    if pow(generator, b, P) * pow(gx, h, P) % P != gr:
        raise Refused("%s: the proof does not hold" % what)


class Sender:
    """The computer's side of one exchange, for the secret the user typed."""

    def __init__(self, secret, fault):
        self.s = int.from_bytes(secret.encode("ascii"), "big")
        self.fault = fault
        self.x1 = secrets.randbelow(Q)
        self.x2 = 1 + secrets.randbelow(Q - 1)
        self.gx3 = self.gx4 = None
        self.key = None

    def message_one(self, received):
        payload = received.get("payload")
        if received.get("type") != "receiver1" or not isinstance(payload, dict):
            raise Refused("not a receiver1 message")
        gx3 = number_of(payload.get("gx1"))
        gx4 = number_of(payload.get("gx2"))
        verify(gx3, payload.get("zkp_x1"), G, "gx1")
        verify(gx4, payload.get("zkp_x2"), G, "gx2")
        if gx4 == 1:
            raise Refused("gx2 is 1")
        self.gx3, self.gx4 = gx3, gx4
        name = "intruder" if self.fault == "other-signer" else SIGNER
        x2 = 0 if self.fault == "gx2-one" else self.x2
        gx1, zkp1 = prove(self.x1, G, name)
        gx2, zkp2 = prove(x2, G, name)
        if self.fault == "missing-b":
            del zkp2["b"]
        if self.fault == "gr-zero":
            zkp1["gr"] = "0"
        payload = {"gx1": number_text(gx1), "gx2": number_text(gx2),
                   "zkp_x1": zkp1, "zkp_x2": zkp2}
        if self.fault == "payload-list":
            payload = [payload]
        if self.fault == "not-json":
            return b"<html>this is no message</html>"
        kind = "sender2" if self.fault == "wrong-type" else "sender1"
        return json.dumps({"type": kind, "payload": payload}).encode()

    def message_two(self, received):
        payload = received.get("payload")
        if received.get("type") != "receiver2" or not isinstance(payload, dict):
            raise Refused("not a receiver2 message")
        a = number_of(payload.get("A"))
        # The receiver's step-2 generator, seen from here.
        g3 = self.gx3 * pow(G, (self.x1 + self.x2) % Q, P) % P
        verify(a, payload.get("zkp_A"), g3, "A")
        # K = (A / gx4^(x2 s))^x2
        t = a * pow(pow(self.gx4, self.x2, P), Q - self.s, P) % P
        k = pow(t, self.x2, P)
        self.key = hmac.new(bytes(32), number_bytes(k), hashlib.sha256).digest()
        g2 = pow(G, self.x1, P) * self.gx3 * self.gx4 % P
        big_a, zkp_a = prove(self.x2 * self.s % Q, g2)
        if self.fault == "bad-proof2":
            zkp_a["b"] = number_text((number_of(zkp_a["b"]) + 1) % Q)
        return json.dumps({"type": "sender2",
                           "payload": {"A": number_text(big_a), "zkp_A": zkp_a}}).encode()

    def message_three(self, received, credentials):
        payload = received.get("payload")
        if received.get("type") != "receiver3" or not isinstance(payload, dict):
            raise Refused("not a receiver3 message")
        keys = hkdf_expand(self.key, KEY_INFO, 64)
        crypto_key, hmac_key = keys[:32], keys[32:]
        try:
            plaintext = aes_decrypt(crypto_key, base64.b64decode(payload.get("IV", "")),
                                    base64.b64decode(payload.get("ciphertext", "")))
        except (ValueError, TypeError):
            raise Refused("the confirmation does not decrypt")
        if plaintext != CONFIRMATION:
            raise Refused("the confirmation is wrong")
        iv = os.urandom(16)
        text = json.dumps(credentials).encode()
        if self.fault == "not-utf8":
            text = b"\xff\xfe not text"
        if self.fault == "bad-padding":
            # One whole block whose last byte is 0, sent without padding: no padding can end so.
            ciphertext = aes_encrypt(crypto_key, iv, b"no padding here\x00", pad=False)
        else:
            ciphertext = aes_encrypt(crypto_key, iv, text)
        ciphertext_text = base64.b64encode(ciphertext).decode("ascii")
        signed = ciphertext if self.fault == "hmac-decoded" else ciphertext_text.encode("ascii")
        tag = hmac.new(hmac_key, signed, hashlib.sha256).hexdigest().upper()
        if self.fault == "hmac-62":
            tag = tag[:62]
        if self.fault == "bad-iv":
            iv = iv[:8]
        return json.dumps({"type": "sender3", "payload": {
            "ciphertext": ciphertext_text, "IV": base64.b64encode(iv).decode("ascii"),
            "hmac": tag}}).encode()


class Pairing(FakeService):
    description = "fake of the pairing service's key-exchange channel and of the sending computer"

    def __init__(self, argv=None):
        super().__init__(argv)
        self.lock = threading.Lock()
        self.slots = {}  # channel id -> {"etag", "body", "by"}
        self.secret = None  # the secret typed on the sender, once given
        self.sender = None
        self.stopped = False  # the sender refused something and gave up

    def default_scenario(self):
        return "pair"

    def check_scenario(self, scenario):
        if scenario["name"] not in SCENARIOS:
            return "unknown scenario %r (known: %s)" % (scenario["name"], ", ".join(SCENARIOS))
        return None

    @property
    def name(self):
        return self.scenario["name"]

    def input_line(self, line):
        words = line.split()
        if len(words) != 2 or words[0] != "code":
            return
        secret_a, _, rest = words[1].partition("-")
        secret_b, _, channel = rest.partition("-")
        with self.lock:
            self.secret = secret_a + secret_b
            self.sender = Sender(self.secret, self.name)
            self.stopped = False
            self.channel_typed = channel
            self._answer_slot(channel)
        self.announce("sender has the code")

    def _new_etag(self):
        return '"%s"' % secrets.token_hex(8)

    def _write(self, channel, body, by):
        slot = self.slots.setdefault(channel, {})
        slot.update(etag=self._new_etag(), body=body, by=by)
        return slot["etag"]

    def _answer_slot(self, channel):
        """The sender's turn: answers the receiver's message in the slot, if it has one to
        answer (under the lock)."""
        slot = self.slots.get(channel)
        if self.sender is None or self.stopped or slot is None or slot.get("by") != PEER:
            return
        if getattr(self, "channel_typed", None) != channel:
            return
        kind = None
        try:
            received = json.loads(slot["body"])
            kind = received.get("type") if isinstance(received, dict) else None
            if self.name == "silent" + {"receiver1": "1", "receiver2": "2",
                                        "receiver3": "3"}.get(kind, "?"):
                return
            if kind == "receiver1":
                answer = self.sender.message_one(received)
            elif kind == "receiver2":
                answer = self.sender.message_two(received)
            elif kind == "receiver3":
                answer = self.sender.message_three(
                    received, self.scenario.get("credentials", DEFAULT_CREDENTIALS))
            else:
                raise Refused("an unknown message")
        except (Refused, ValueError) as refusal:
            self.stopped = True
            self.announce("sender refused %s: %s" % (kind, refusal))
            return
        self._write(channel, answer, SIGNER)
        self.announce("sender wrote %s" % ("sender" + kind[-1]))

    def answer(self, method, path, query, headers, body):
        if not headers.get("X-KeyExchange-Id"):
            return Reply.json({"error": "no X-KeyExchange-Id"}, 400)
        if path == "/report" and method == "POST":
            return Reply(200, b"", "text/plain")
        if path == "/new_channel" and method == "GET":
            return self._new_channel()
        channel = path[1:]
        if "/" in channel or not channel:
            return Reply.json({"error": "no such path"}, 404)
        with self.lock:
            if method == "PUT":
                return self._put(channel, headers, body)
            if method == "GET":
                return self._get(channel, headers)
        return Reply.json({"error": "method not allowed"}, 405)

    def _new_channel(self):
        if self.name == "channel-status":
            return Reply.json({"error": "busy"}, 503)
        if self.name == "channel-short":
            return Reply(200, b'"', "application/json")
        channel = self.scenario.get("channel") or "".join(
            secrets.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(5))
        with self.lock:
            self.slots[channel] = {}
        return Reply.json(channel)

    def _put(self, channel, headers, body):
        if channel not in self.slots:
            return Reply.json({"error": "no such channel"}, 404)
        try:
            kind = json.loads(body).get("type")
        except (ValueError, AttributeError):
            kind = None
        slot = self.slots[channel]
        if self.name == "put%s-status" % (kind or "?")[-1:]:
            return Reply.json({"error": "broken"}, 500)
        if headers.get("If-None-Match") == "*":
            if slot.get("etag"):
                return Reply(412, b"", "text/plain", headers=[("ETag", slot["etag"])])
        elif headers.get("If-Match") is not None:
            if headers.get("If-Match") != slot.get("etag"):
                return Reply(412, b"", "text/plain", headers=[("ETag", slot.get("etag") or "")])
        etag = self._write(channel, body, PEER)
        self._answer_slot(channel)
        status = 412 if self.name == "put1-412" and kind == "receiver1" else 200
        if self.name == "no-etag":
            return Reply(status, b"", "text/plain")
        return Reply(status, b"", "text/plain", headers=[("ETag", etag)])

    def _get(self, channel, headers):
        if self.name == "get-status":
            return Reply.json({"error": "broken"}, 500)
        if self.name == "hangup-get":
            return Reply(hangup=True)
        if self.name == "stall-get":
            return Reply(stall=True)
        slot = self.slots.get(channel)
        if not slot or not slot.get("etag"):
            return Reply.json({"error": "no such channel"}, 404)
        if headers.get("If-None-Match") == slot["etag"]:
            return Reply(304, b"", "text/plain", headers=[("ETag", slot["etag"])])
        return Reply(200, slot["body"], "application/json", headers=[("ETag", slot["etag"])])


if __name__ == "__main__":
    Pairing().run()
