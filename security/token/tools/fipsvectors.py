#!/usr/bin/env python3
# Writes security/token/fipsvectors.inc: the known answers of the FIPS
# power-up self-tests. Every answer is computed here, independently of the
# token's own algorithms (Python for RC4, MD2, RSA and DSA, hashlib for MD5
# and SHA-1, the openssl command for DES, triple DES and RC2), so a fault in
# one of those algorithms fails the self-test instead of being copied into it.
import hashlib, subprocess, sys

def hx(s): return bytes.fromhex(s.replace(' ', ''))

PLAIN8 = hx('4e6f772069732074')            # "Now is t"
IV = hx('1234567890abcdef')
RC2_KEY = hx('0123456789')                 # 40 bits, effective 40
RC4_KEY = hx('0123456789')
DES_KEY = hx('0123456789abcdef')
DES3_KEY = hx('0123456789abcdef23456789abcdef01456789abcdef0123')
MSG64 = bytes(range(64))

RSA_N = 0xcb3c42aa899e4c8c880f67345ba8c7476ba824ecbce4eecf03b789ef780c47a36124acb764ea6f4eb57d832c07e53ca41bee2982368c77f71223631694968241
RSA_E = 0x10001
RSA_D = 0x145c97394acc6752f516c5fa42eca7fa89d8b0ca5f2a789a98febc7d1783f371473f01f49eae2f4f91d62addb91dead154f734890a7c21ddc4bcfd9c41b4eb19
RSA_P = 0xed05e401751099a28a55eccc9f2cd9dd698b88cb9fa40e3019033bd52c659c47
RSA_Q = 0xdb81d8b5e980dcdb24ed3b9c7750e98cec891712cc0af18a3483cb8160091937
RSA_PLAIN = b'\x00' + bytes((i * 7 + 3) & 0xff for i in range(63))
RSA_MSG16 = bytes(range(0xa0, 0xb0))

DSA_P = 0x8e91d253c10b68bcf77d0b29d97e6f1fdf728280511e5efb643244b3d5b0981200df53adafc1faa9cc1d6cdc33feb3f451c30947696218812edb6f08fb9a3f83
DSA_Q = 0xcdad9da4f8b0e77f5133dba9dfa849e7e3f3068d
DSA_G = 0x51bb24f72d77bac6154a11808ee23981b956efdb57415eb059c52198aaf537fa54902b69cca61bdd494d87a4824d55b8053931472f8cd6e1c5547bb23b202980
DSA_SEED = hx('bd0f2a4c 5e6f7a8b 9cadbecf d0e1f203 14253647')
DSA_DIGEST = hashlib.sha1(b'abc').digest()
DSA_K = hx('358dad57 1462710f 50e254cf 1a376b2b deaadfbf')

def openssl(cipher, key, data, iv=None, legacy=False):
    cmd = ['openssl', 'enc', '-' + cipher, '-K', key.hex(), '-nopad', '-nosalt']
    if iv is not None: cmd += ['-iv', iv.hex()]
    if legacy: cmd += ['-provider', 'legacy', '-provider', 'default']
    return subprocess.run(cmd, input=data, capture_output=True, check=True).stdout

def rc4(key, data):
    s = list(range(256)); j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 255; s[i], s[j] = s[j], s[i]
    i = j = 0; out = bytearray()
    for b in data:
        i = (i + 1) & 255; j = (j + s[i]) & 255; s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) & 255])
    return bytes(out)

def md2(msg):
    S = [41, 46, 67, 201, 162, 216, 124, 1, 61, 54, 84, 161, 236, 240, 6, 19, 98, 167, 5, 243, 192, 199, 115, 140,
         152, 147, 43, 217, 188, 76, 130, 202, 30, 155, 87, 60, 253, 212, 224, 22, 103, 66, 111, 24, 138, 23, 229, 18,
         190, 78, 196, 214, 218, 158, 222, 73, 160, 251, 245, 142, 187, 47, 238, 122, 169, 104, 121, 145, 21, 178, 7,
         63, 148, 194, 16, 137, 11, 34, 95, 33, 128, 127, 93, 154, 90, 144, 50, 39, 53, 62, 204, 231, 191, 247, 151,
         3, 255, 25, 48, 179, 72, 165, 181, 209, 215, 94, 146, 42, 172, 86, 170, 198, 79, 184, 56, 210, 150, 164, 125,
         182, 118, 252, 107, 226, 156, 116, 4, 241, 69, 157, 112, 89, 100, 113, 135, 32, 134, 91, 207, 101, 230, 45,
         168, 2, 27, 96, 37, 173, 174, 176, 185, 246, 28, 70, 97, 105, 52, 64, 126, 15, 85, 71, 163, 35, 221, 81, 175,
         58, 195, 92, 249, 206, 186, 197, 234, 38, 44, 83, 13, 110, 133, 40, 132, 9, 211, 223, 205, 244, 65, 129, 77,
         82, 106, 220, 55, 200, 108, 193, 171, 250, 36, 225, 123, 8, 12, 189, 177, 74, 120, 136, 149, 139, 227, 99,
         232, 109, 233, 203, 213, 254, 59, 0, 29, 57, 242, 239, 183, 14, 102, 88, 208, 228, 166, 119, 114, 248, 235,
         117, 75, 10, 49, 68, 80, 180, 143, 237, 31, 26, 219, 153, 141, 51, 159, 17, 131, 20]
    n = 16 - len(msg) % 16
    m = bytearray(msg) + bytes([n]) * n
    c = bytearray(16); L = 0
    for i in range(0, len(m), 16):
        for j in range(16):
            c[j] ^= S[m[i + j] ^ L]; L = c[j]
    m += c
    x = bytearray(48)
    for i in range(0, len(m), 16):
        for j in range(16):
            x[16 + j] = m[i + j]; x[32 + j] = x[16 + j] ^ x[j]
        t = 0
        for j in range(18):
            for k in range(48):
                x[k] ^= S[t]; t = x[k]
            t = (t + j) & 255
    return bytes(x[:16])

def be(n, size): return n.to_bytes(size, 'big')

assert md2(b'abc').hex() == 'da853b0d3f88d99b30283a69e6ded6bb'
rsa_cipher = be(pow(int.from_bytes(RSA_PLAIN, 'big'), RSA_E, RSA_N), 64)
assert be(pow(int.from_bytes(rsa_cipher, 'big'), RSA_D, RSA_N), 64) == RSA_PLAIN
block = b'\x00\x01' + b'\xff' * (64 - 3 - 16) + b'\x00' + RSA_MSG16
rsa_sig = be(pow(int.from_bytes(block, 'big'), RSA_D, RSA_N), 64)

x = int.from_bytes(DSA_SEED, 'big') % DSA_Q
k = int.from_bytes(DSA_K, 'big') % DSA_Q
r = pow(DSA_G, k, DSA_P) % DSA_Q
s = pow(k, -1, DSA_Q) * (int.from_bytes(DSA_DIGEST, 'big') + x * r) % DSA_Q
dsa_sig = be(r, 20) + be(s, 20)

def rc2_ecb(data):  # ECB is CBC from a zero IV, block by block
    return b''.join(openssl('rc2-40-cbc', RC2_KEY, data[i:i + 8], bytes(8), True) for i in range(0, len(data), 8))

rows = [
    ('kRc2Key', RC2_KEY), ('kPlain8', PLAIN8), ('kIv8', IV),
    ('kRc2Ecb', rc2_ecb(PLAIN8)), ('kRc2Cbc', openssl('rc2-40-cbc', RC2_KEY, PLAIN8, IV, True)),
    ('kRc4Key', RC4_KEY), ('kRc4Out', rc4(RC4_KEY, PLAIN8)),
    ('kDesKey', DES_KEY), ('kDesEcb', openssl('des-ecb', DES_KEY, PLAIN8, None, True)),
    ('kDesCbc', openssl('des-cbc', DES_KEY, PLAIN8, IV, True)),
    ('kDes3Key', DES3_KEY), ('kDes3Ecb', openssl('des-ede3', DES3_KEY, PLAIN8)),
    ('kDes3Cbc', openssl('des-ede3-cbc', DES3_KEY, PLAIN8, IV)),
    ('kMsg64', MSG64), ('kMd2Out', md2(MSG64)), ('kMd5Out', hashlib.md5(MSG64).digest()),
    ('kSha1Out', hashlib.sha1(MSG64).digest()),
    ('kRsaModulus', be(RSA_N, 64)), ('kRsaPublicExponent', be(RSA_E, 3)), ('kRsaPrivateExponent', be(RSA_D, 64)),
    ('kRsaPrime1', be(RSA_P, 32)), ('kRsaPrime2', be(RSA_Q, 32)),
    ('kRsaExponent1', be(RSA_D % (RSA_P - 1), 32)), ('kRsaExponent2', be(RSA_D % (RSA_Q - 1), 32)),
    ('kRsaCoefficient', be(pow(RSA_Q, -1, RSA_P), 32)),
    ('kRsaPlain', RSA_PLAIN), ('kRsaCipher', rsa_cipher), ('kRsaMsg16', RSA_MSG16), ('kRsaSignature', rsa_sig),
    ('kDsaPrime', be(DSA_P, 64)), ('kDsaSubPrime', be(DSA_Q, 20)), ('kDsaBase', be(DSA_G, 64)),
    ('kDsaSeed', DSA_SEED), ('kDsaDigest', DSA_DIGEST), ('kDsaK', DSA_K), ('kDsaSignature', dsa_sig),
]
out = ['// Generated by security/token/tools/fipsvectors.py; do not edit.',
       '// The FIPS self-tests\' inputs and known answers, computed outside the token.']
for name, data in rows:
    body = ', '.join('0x%02x' % b for b in data)
    out.append('uint8_t %s[%d] = {%s};' % (name, len(data), body))
open(sys.argv[1] if len(sys.argv) > 1 else 'fipsvectors.inc', 'w').write('\n'.join(out) + '\n')
