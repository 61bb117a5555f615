#pragma once
// The trailer "QMLV4_VD" of a local safety-box container: 152 bytes,
// little-endian, sealed into the container's last 512 bytes.
#include <cstddef>

#include "platform/win32/types.h"

constexpr std::size_t SAFETY_BOX_TRAILER_SIZE = 152;
constexpr const char SAFETY_BOX_TRAILER_TAG[8] = {'Q', 'M', 'L', 'V', '4', '_', 'V', 'D'};

struct SafetyBoxTrailer {
  char tag[8];
  BYTE tokenIdentity[20];
  DWORD driveKind;  // DriveKind of the host drive: 1 fixed, 2 removable
  char16_t hint[33];
  BYTE masterKeyDigest[20];  // SHA-1 of the master key
  BYTE wrappedMasterKey[32];
  BYTE preferredLetter;  // ASCII, 0 = none
  BYTE autoMount;        // 1 = open after an unlock
};

void SerializeSafetyBoxTrailer(const SafetyBoxTrailer& trailer, BYTE out[SAFETY_BOX_TRAILER_SIZE]);
void ParseSafetyBoxTrailer(const BYTE in[SAFETY_BOX_TRAILER_SIZE], SafetyBoxTrailer* trailer);
