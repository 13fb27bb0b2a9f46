#!/usr/bin/env python3
"""An AI agent's side of a credential grant, written from docs/ai-grant.md alone.

  grant_agent.py keygen COUNT OUT.json   one-time key pairs; public keys alternate between
                                         the uncompressed and the compressed encoding
  grant_agent.py open CASES.json         opens every sealed bundle and checks every field
                                         against the record it was sealed from
  grant_agent.py read GRANT.json         opens one bundle ({"private", "bundle"}) and prints
                                         its payload, for a caller that checks the fields

A case: {"name", "private" (hex scalar), "bundle", "scopes", "now_ms", "record": {"name",
"issuer", "secret", "digits", "period", "algorithm", "password", "notes"}}. Exits 1 on any
failure, after printing each one.
"""

import base64
import datetime
import hashlib
import hmac
import json
import re
import sys

from cryptography.hazmat.primitives import padding, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

LABEL = b"qd_ai_grant_v1"
ALG = "ECDH-P256+AES256-CBC-HMAC"
ISSUED_AT = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.(\d{3}|\d{6})Z$")


def b64decode(text):
    return base64.b64decode(text.encode("ascii"), validate=True)


def keygen(count, out_path):
    pairs = []
    for i in range(count):
        key = ec.generate_private_key(ec.SECP256R1())
        fmt = (serialization.PublicFormat.UncompressedPoint if i % 2 == 0
               else serialization.PublicFormat.CompressedPoint)
        public = key.public_key().public_bytes(serialization.Encoding.X962, fmt)
        scalar = key.private_numbers().private_value
        pairs.append({"private": "%064x" % scalar, "public": base64.b64encode(public).decode()})
    with open(out_path, "w", encoding="utf-8") as out:
        json.dump(pairs, out)


def totp(secret, at_seconds, period, digits, algorithm):
    clean = re.sub(r"\s+", "", secret).upper().rstrip("=")
    key = base64.b32decode(clean + "=" * (-len(clean) % 8))
    digest = {"SHA1": hashlib.sha1, "SHA256": hashlib.sha256, "SHA512": hashlib.sha512}[algorithm]
    mac = hmac.new(key, (at_seconds // period).to_bytes(8, "big"), digest).digest()
    offset = mac[-1] & 0x0F
    value = int.from_bytes(mac[offset:offset + 4], "big") & 0x7FFFFFFF
    return str(value % (10 ** digits)).zfill(digits)


def open_bundle(private_hex, bundle_text):
    raw = b64decode(bundle_text)
    bundle = json.loads(raw.decode("utf-8"), object_pairs_hook=lambda pairs: pairs)
    keys = [k for k, _ in bundle]
    if keys != ["v", "alg", "senderPubKey", "ciphertext"]:
        raise ValueError("bundle keys %r" % keys)
    fields = dict(bundle)
    if raw.decode("utf-8") != json.dumps(fields, separators=(",", ":"), ensure_ascii=False):
        raise ValueError("bundle is not compact JSON")
    if fields["v"] != 1 or type(fields["v"]) is not int or fields["alg"] != ALG:
        raise ValueError("unknown bundle version or algorithm")
    sender = b64decode(fields["senderPubKey"])
    if len(sender) != 65 or sender[0] != 4:
        raise ValueError("senderPubKey is not an uncompressed point")

    ours = ec.derive_private_key(int(private_hex, 16), ec.SECP256R1())
    theirs = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), sender)
    shared = ours.exchange(ec.ECDH(), theirs)
    assert len(shared) == 32
    key = hashlib.sha256(shared + LABEL).digest()

    parts = fields["ciphertext"].split(":")
    if len(parts) != 3:
        raise ValueError("envelope has %d parts" % len(parts))
    iv, tag, ct = (b64decode(p) for p in parts)
    if len(iv) != 16 or len(tag) != 32 or not ct or len(ct) % 16:
        raise ValueError("envelope lengths")
    if not hmac.compare_digest(hmac.new(key, iv + ct, hashlib.sha256).digest(), tag):
        raise ValueError("tag mismatch")
    decryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
    padded = decryptor.update(ct) + decryptor.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    plain = unpadder.update(padded) + unpadder.finalize()
    return plain.decode("utf-8"), sender


def iso_ms(ms):
    instant = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(milliseconds=ms)
    return instant.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (ms % 1000)


def check_case(case):
    problems = []
    plain, sender = open_bundle(case["private"], case["bundle"])
    pairs = json.loads(plain, object_pairs_hook=lambda p: p)
    payload = dict(pairs)
    if plain != json.dumps(payload, separators=(",", ":"), ensure_ascii=False):
        problems.append("payload is not compact UTF-8 JSON")
    record = case["record"]
    scopes = {s.strip() for s in case["scopes"]}
    secret = record.get("secret")
    has_totp = secret is not None and secret.strip() != ""

    expected = []
    issuer = record.get("issuer")
    expected.append(("issuer", issuer.strip() if issuer is not None and issuer.strip() else record["name"]))
    expected.append(("issuedAt", iso_ms(case["now_ms"])))
    if "account" in scopes:
        expected.append(("account", record["name"].strip()))
    if "password" in scopes:
        expected.append(("password", record.get("password") or ""))
    if "notes" in scopes:
        expected.append(("notes", record.get("notes") or ""))
    if "totp_code" in scopes and has_totp:
        seconds = case["now_ms"] // 1000
        period = record["period"]
        expected.append(("totp_code", totp(secret, seconds, period, record["digits"], record["algorithm"])))
        expected.append(("totp_valid_for_seconds", period - seconds % period))

    if [k for k, _ in pairs] != [k for k, _ in expected]:
        problems.append("keys %r, expected %r" % ([k for k, _ in pairs], [k for k, _ in expected]))
    for key, value in expected:
        if key in payload and (payload[key] != value or type(payload[key]) is not type(value)):
            problems.append("%s = %r, expected %r" % (key, payload[key], value))
    if not ISSUED_AT.match(payload.get("issuedAt", "")):
        problems.append("issuedAt %r is not ISO 8601 UTC" % payload.get("issuedAt"))
    valid = payload.get("totp_valid_for_seconds")
    if valid is not None and not 1 <= valid <= record["period"]:
        problems.append("totp_valid_for_seconds %r out of range" % valid)
    if has_totp:
        clean = re.sub(r"\s+", "", secret)
        if clean.upper() in plain.upper() or secret in plain:
            problems.append("the TOTP secret travels in the payload")
    return problems, sender


def open_cases(path):
    with open(path, encoding="utf-8") as source:
        cases = json.load(source)
    failures = 0
    senders = set()
    for case in cases:
        try:
            problems, sender = check_case(case)
        except Exception as error:  # noqa: BLE001 - every failure is reported
            problems, sender = ["cannot open: %s: %s" % (type(error).__name__, error)], None
        if sender is not None:
            if sender in senders:
                problems.append("senderPubKey reused")
            senders.add(sender)
        for problem in problems:
            print("%s: %s" % (case.get("name", "?"), problem))
        failures += bool(problems)
    print("opened %d of %d grants" % (len(cases) - failures, len(cases)))
    return 1 if failures else 0


def read_grant(path):
    with open(path, encoding="utf-8") as source:
        grant = json.load(source)
    plain, _ = open_bundle(grant["private"], grant["bundle"])
    sys.stdout.buffer.write(plain.encode("utf-8"))
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "keygen":
        keygen(int(argv[2]), argv[3])
        return 0
    if len(argv) == 3 and argv[1] == "open":
        return open_cases(argv[2])
    if len(argv) == 3 and argv[1] == "read":
        return read_grant(argv[2])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
