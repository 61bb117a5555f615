#pragma once
// Phone binding: the record that hands the unlocked token's master key to
// the phone app, encrypted under a key derived from the six-digit binding
// code the app shows, as base64 text for a QR code. Nothing of it is stored.
//
// The format is the app's: the only secret guarding the master key in the
// QR code is that six-digit code (a million tries at most), so the code must
// come from the app and the QR code be shown only to the app's camera.
#include <cstddef>
#include <string>

#include "core/keys/token_info.h"
#include "platform/win32/types.h"

// The fixed parts of the binding key; the phone app holds the same.
constexpr char PHONE_BINDING_PHRASE[] = "LVViewer-Bind-7Q4e-2K9x";
constexpr BYTE PHONE_BINDING_SUFFIX[4] = {0x4C, 0x56, 0x42, 0x01};
constexpr std::size_t PHONE_BINDING_KEY_SIZE = 24;
constexpr std::size_t PHONE_BINDING_RANDOM_SIZE = 8;
constexpr std::size_t PHONE_BINDING_HEADER_SIZE = 44;

// SHA-1 of "<phrase>-<code>" followed by the suffix: the AES-192 key.
// `code` is the binding code as typed (at most 6 characters). 0 or the
// crypto wrapper's error.
int BuildPhoneBindingKey(const char* code, BYTE out[PHONE_BINDING_KEY_SIZE]);

// The record's base64 text (a line break after every 64 characters and at
// the end), or an empty text with 0 when the token carries no record
// serial. 0 or an error. The random bytes come from the system's generator.
int BuildPhoneBindingRecord(const TokenInfo& token, const char* code, std::string* out);

// The app's side, for tests: the plain record from the text, or false.
bool DecodePhoneBindingRecord(const std::string& text, const char* code, std::string* plain);
