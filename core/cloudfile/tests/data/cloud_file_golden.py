#!/usr/bin/env python3
"""A cloud safety-box file written and read outside the project's code.

Built from the file format alone with Python's `cryptography`, so the tests
can hold the project's reader and writer against it:

  cloud_file_golden.py write BOXKEY FILEKEY RANDOM CONTENT STORED
  cloud_file_golden.py read BOXKEY STORED CONTENT

Keys and the random field are hex. `read` exits 1 when STORED is no cloud
file of that box key.
"""
import hashlib
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

HEADER_SIZE = 257
MAGIC = b"QM_LOCKVANE_4\0\0\0"  # readers compare the first 14 bytes
KEYSTREAM_SIZE = 4096
# The format's constants: the keystream's counter-block prefix and the digest
# bytes the check value picks.
PREFIX = bytes([0x95, 0xD0, 0x0B, 0x46, 0x81, 0xBC, 0xF7, 0x32])
PICKS = [3, 17, 8, 12, 0, 19, 5, 12, 9, 14]


def aes_cbc_zero_iv(key, data, encrypt):
    cipher = Cipher(algorithms.AES(key), modes.CBC(bytes(16)))
    op = cipher.encryptor() if encrypt else cipher.decryptor()
    return op.update(data) + op.finalize()


def keystream(file_key):
    # 256 blocks: the prefix, then the block number as 64 bits big-endian.
    blocks = b"".join(PREFIX + i.to_bytes(8, "big") for i in range(KEYSTREAM_SIZE // 16))
    op = Cipher(algorithms.AES(file_key), modes.ECB()).encryptor()
    return op.update(blocks) + op.finalize()


def check_value(file_key, random):
    digest = hashlib.sha1(aes_cbc_zero_iv(file_key, random, True)).digest()
    return bytes(digest[i] for i in PICKS)


def xor_content(file_key, content):
    stream = keystream(file_key)
    return bytes(b ^ stream[i % KEYSTREAM_SIZE] for i, b in enumerate(content))


def write(box_key, file_key, random, content):
    header = bytearray(HEADER_SIZE)
    header[0] = 1
    header[1:17] = MAGIC
    header[17] = 4
    header[18] = 0
    header[19:51] = random
    header[51:61] = check_value(file_key, random)
    header[61:93] = aes_cbc_zero_iv(box_key, file_key, True)
    return bytes(header) + xor_content(file_key, content)


def read(box_key, stored):
    if len(stored) < HEADER_SIZE or stored[1:15] != MAGIC[:14]:
        return None
    file_key = aes_cbc_zero_iv(box_key, stored[61:93], False)
    if check_value(file_key, stored[19:51]) != stored[51:61]:
        return None
    return xor_content(file_key, stored[HEADER_SIZE:])


def main(argv):
    if len(argv) == 7 and argv[1] == "write":
        box_key, file_key, random = (bytes.fromhex(a) for a in argv[2:5])
        with open(argv[5], "rb") as f:
            content = f.read()
        with open(argv[6], "wb") as f:
            f.write(write(box_key, file_key, random, content))
        return 0
    if len(argv) == 5 and argv[1] == "read":
        with open(argv[3], "rb") as f:
            content = read(bytes.fromhex(argv[2]), f.read())
        if content is None:
            return 1
        with open(argv[4], "wb") as f:
            f.write(content)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
