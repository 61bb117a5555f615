#!/usr/bin/env python3
"""Lays out the sectors of a prepared key from the documented offsets, apart
from the disk library's code, for the golden layout test:

  make_prepared_key_sectors.py OUTPUT

The key is the one the test prepares: a 200 MiB disk (25 cylinders of 255 x
63 sectors) with partition 1 of 100 MiB labelled "LOCKVANE", a hidden area of
16 MiB and a second partition of 50 MiB; hidden sector 1 holds bytes i % 251
under the AES counter stream keyed 0, 1, ..., 31, and the disk's serial is
"0123456789ABCDEF01". Written are sectors 0 (master boot record), 1 (hidden
area descriptor), 63 (partition 1's boot sector, its volume serial zeroed),
64 (its FSInfo) and hidden sector 1 as stored.
"""
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

SECTOR = 512
MIB = 2048  # sectors
TOTAL = 200 * 1024 * 1024 // SECTOR // (255 * 63) * (255 * 63)
P, H, S = 100 * MIB, 16 * MIB, 50 * MIB
FIRST = 63
SERIAL = b"0123456789ABCDEF01"

# Constants of the system's own, the same in every key it prepares.
DESCRIPTOR_CONSTANT = 0x4C56484D


def boot_program(load_address, message, size):
    """Prints a message through the BIOS and halts."""
    text = load_address + 0x1F
    code = bytes([0xFA, 0x31, 0xC0, 0x8E, 0xD0, 0xBC, 0x00, 0x7C, 0x8E, 0xD8, 0xFB,
                  0xBE, text & 0xFF, text >> 8,
                  0xAC, 0x84, 0xC0, 0x74, 0x09, 0xB4, 0x0E, 0xBB, 0x07, 0x00, 0xCD, 0x10, 0xEB, 0xF2,
                  0xF4, 0xEB, 0xFD])
    program = code + message + b"\0"
    return program + bytes(size - len(program))


MBR_PROGRAM = boot_program(0x7C00, b"No operating system on this disk\r\n", 379)
FAT32_PROGRAM = boot_program(0x7C00 + 90, b"Non-system disk\r\nRemove the disk and restart\r\n", 420)


def put(sector, offset, data):
    sector[offset:offset + len(data)] = data


def master_boot_record():
    s = bytearray(SECTOR)
    put(s, 0, MBR_PROGRAM)
    # Entry 1 at 446: not active, CHS 1/1/0, FAT32 LBA, fixed end CHS, LBA 63, P sectors.
    put(s, 446, bytes([0x00, 0x01, 0x01, 0x00, 0x0C, 0xFE, 0x7F, 0xEF]) + struct.pack("<II", FIRST, P))
    put(s, 510, b"\x55\xAA")
    return s


def descriptor():
    s = bytearray(SECTOR)
    c = DESCRIPTOR_CONSTANT
    put(s, 0, struct.pack("<5I", c, (TOTAL - H) ^ c, H ^ c, (FIRST + P) ^ c, S ^ c))
    return s


def fat32_boot_sector():
    spc = 1  # below 128 MiB
    fat = P // (spc * 128)
    s = bytearray(SECTOR)
    put(s, 0, b"\xEB\x58\x90MSDOS5.0")
    put(s, 11, struct.pack("<HBHB", 512, spc, 32, 2))
    put(s, 21, b"\xF8")
    put(s, 24, struct.pack("<HHII", 63, 255, FIRST, P))
    put(s, 36, struct.pack("<I", fat))
    put(s, 44, struct.pack("<IHH", 2, 1, 6))
    put(s, 64, b"\x80\x00\x29")
    # 67: the volume serial, a time stamp, left zero here.
    put(s, 71, b"LOCKVANE   ")  # the label, as in the root directory
    put(s, 82, b"FAT32\0\0\0")
    put(s, 90, FAT32_PROGRAM)
    put(s, 510, b"\x55\xAA")
    return s


def fsinfo():
    s = bytearray(SECTOR)
    put(s, 0, struct.pack("<I", 0x41615252))
    put(s, 484, struct.pack("<III", 0x61417272, 0xFFFFFFFF, 2))
    put(s, 508, struct.pack("<I", 0xAA550000))
    return s


def rc4_unit_stream(key, position, length):
    """RC4 keyed afresh for every 4096-byte unit: byte p meets output byte p mod 4096."""
    def fresh():
        st = list(range(256))
        j = 0
        for i in range(256):
            j = (j + st[i] + key[i % len(key)]) & 0xFF
            st[i], st[j] = st[j], st[i]
        return st
    out = bytearray()
    unit = None
    for p in range(position, position + length):
        if unit is None or p % 4096 == 0:
            st, i, j = fresh(), 0, 0
            unit = []
            for _ in range(4096):
                i = (i + 1) & 0xFF
                j = (j + st[i]) & 0xFF
                st[i], st[j] = st[j], st[i]
                unit.append(st[(st[i] + st[j]) & 0xFF])
        out.append(unit[p % 4096])
    return bytes(out)


def aes_counter_stream(key, position, length):
    """Block k of a unit is AES(key, k as u32 little-endian, then zeros)."""
    blocks = b"".join(struct.pack("<I", k) + bytes(12) for k in range(256))
    op = Cipher(algorithms.AES(key), modes.ECB()).encryptor()
    unit = op.update(blocks) + op.finalize()
    return bytes(unit[p % 4096] for p in range(position, position + length))


def hidden_sector():
    index = 1
    data = bytes(i % 251 for i in range(SECTOR))
    position = index * SECTOR
    inner = aes_counter_stream(bytes(range(32)), position, SECTOR)
    outer = rc4_unit_stream(SERIAL, position, SECTOR)
    return bytes(d ^ a ^ b for d, a, b in zip(data, inner, outer))


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1], "wb") as f:
        for sector in (master_boot_record(), descriptor(), fat32_boot_sector(), fsinfo(), hidden_sector()):
            f.write(bytes(sector))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
