#pragma once
// The crypto wrapper: everything a caller needs.
#include "crypto/base64.h"
#include "crypto/cipher.h"
#include "crypto/crypto_core.h"
#include "crypto/digest.h"
#include "crypto/hex.h"
#include "crypto/objects.h"
#include "crypto/pem.h"
