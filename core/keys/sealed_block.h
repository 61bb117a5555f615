#pragma once
// A record sealed into a fixed 512-byte block under a built-in key: the record
// zero-padded to 512 bytes, AES-256-CBC with a zero IV and no padding.
#include <cstddef>

#include "platform/win32/types.h"

constexpr std::size_t SEALED_BLOCK_SIZE = 512;

// 1 on success. 0 with the output unwritten for a length above 512
// (ERROR_INVALID_PARAMETER), a bad key index or a cipher failure.
int SealBlock(DWORD index, const BYTE* data, DWORD length, BYTE* out);
// Decrypts without checking the result; each reader checks its record's tag.
int UnsealBlock(DWORD index, const BYTE* in, BYTE* out);
