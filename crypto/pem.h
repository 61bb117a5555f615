#pragma once
// PEM armour around base64 text.
#include <cstdint>

#include "crypto/crypto_core.h"

// labels: NULL or a ";"-separated list such as "CERTIFICATE;X509 CERTIFICATE".
int QMCrypt_PemDecode(const char* text, std::uint32_t len, CryptoBuffer* out, const char* labels);
// label NULL or empty: plain base64 text.
int QMCrypt_PemEncode(const void* data, std::uint32_t len, CryptoBuffer* out, const char* label);
