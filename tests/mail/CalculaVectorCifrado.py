"""Computes the fixed vector of the SMTP-password cipher test, independently of the C++ code.

Whirlpool-0 is written here again from its description (checked below against the
published test vectors); AES comes from python3-cryptography. Run once with
/usr/bin/python3; its output is pasted into CifradoTest.cpp.
"""
import base64

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

SBOX = bytes.fromhex(
    '68d0eb2b489d6ae4e3a356817df1859e2c8e78ca17a961d55d0b8c3c77512242'
    '3f544180cc86b3182e570662f436d16b1b657510da4926f9cb66e7baae5052ab'
    '05f00d733b0420fedd f5b45f0ab5c0a071a52d607293390883215c87b1e000c3'.replace(' ', '') +
    '12918a021ce645c2c4fdbf44a14c33c584237cb025153569ff944d70a2afcdd6'
    '6cb7f809f367a4eaecb6d4d2141ee12438c6db4b7a3ade5edf95fcaad7ce070f'
    '3d589a989cf2a7117e8b4303e2dce5b24ec76de92740d837928f011d533e59c1'
    '4f3216fa74fb639f341a2a5a8dc9cff690288 89b310ebd4ae896a60cc879bcbe'.replace(' ', '') +
    'ef6e46975bed19d9ac99a829641fad5513bbf76fb9472feeb87b8930d37f7682')
assert len(SBOX) == 256 and len(set(SBOX)) == 256
CIRC = [1, 1, 3, 1, 5, 8, 9, 5]


def gmul(a, b):
    r = 0
    for _ in range(8):
        if b & 1:
            r ^= a
        a = ((a << 1) ^ (0x11D if a & 0x80 else 0)) & 0xFF
        b >>= 1
    return r


def rho(state, key):
    # state and key: 64-byte lists, row-major 8x8
    sub = [SBOX[x] for x in state]
    shifted = [sub[((r - c) % 8) * 8 + c] for r in range(8) for c in range(8)]
    out = []
    for r in range(8):
        row = shifted[8 * r:8 * r + 8]
        for c in range(8):
            v = 0
            for k in range(8):
                v ^= gmul(row[k], CIRC[(c - k) % 8])
            out.append(v ^ key[8 * r + c])
    return out


def whirlpool0(msg):
    bits = len(msg) * 8
    msg = msg + b'\x80'
    while len(msg) % 64 != 32:
        msg += b'\x00'
    msg += bits.to_bytes(32, 'big')
    h = [0] * 64
    for off in range(0, len(msg), 64):
        m = list(msg[off:off + 64])
        k = h[:]
        s = [a ^ b for a, b in zip(m, k)]
        for r in range(10):
            rc = list(SBOX[8 * r:8 * r + 8]) + [0] * 56
            k = rho(k, rc)
            s = rho(s, k)
        h = [a ^ b ^ c for a, b, c in zip(h, s, m)]
    return bytes(h)


PUBLISHED = {
    b'': 'b3e1ab6eaf640a34f784593f2074416accd3b8e62c620175fca0997b1ba2347339aa0d79e754c308209ea36811dfa40c1c32f1a2b9004725d987d3635165d3c8',
    b'abc': '54ee18b0bbd4dd38a211699f2829793156e5842df502a2a25995c6c541f28cc050ff57d4af772dee7cedcc4c34c3b8ec06446c6657f2f36c2c06464399879b86',
    b'1234567890' * 8: 'e5965b4565b041a0d459610e5e48e944c4830cd16feba02d9d263e7da8de6a6b88966709bf28a5328d928312e7a172da4cff72fe6de02277dae4b1dba49689a2',
}
for m, d in PUBLISHED.items():
    assert whirlpool0(m).hex() == d, m


def kdf(phrase, salt):
    key = b''
    for i in range(32):
        data = (i.to_bytes(4, 'big') + key + (1).to_bytes(4, 'big') + len(salt).to_bytes(4, 'big')
                + salt + len(phrase).to_bytes(4, 'big') + phrase)
        x = 0
        for b in whirlpool0(data):
            x ^= b
        key += bytes([x])
    return key


def encipher(text, phrase, salt):
    key = kdf(phrase, salt)
    aes = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    enc = lambda block: aes.update(bytes(block))
    f = enc(b'\xff' * 16)
    out = b''
    whole = len(text) // 16 * 16
    for i in range(0, whole, 16):
        c = enc(bytes(a ^ b for a, b in zip(text[i:i + 16], f)))
        out += c
        f = c
    for p in text[whole:]:
        c = p ^ enc(f)[0]
        out += bytes([c])
        f = f[1:] + bytes([c])
    mac = enc(f)
    return key, base64.b64encode(salt + out + mac).decode()


if __name__ == '__main__':
    salt = bytes(range(16))
    phrase = '7B12345678'.encode('cp1252')
    for text in ['', 'contraseña-SMTP!1', 'clave de correo del año']:
        key, stored = encipher(text.encode('cp1252'), phrase, salt)
        print(repr(text), key.hex(), stored)
