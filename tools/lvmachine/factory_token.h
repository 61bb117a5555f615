#pragma once
// What the key's maker writes before a key leaves the factory: a token in
// factory state (identity = SHA-1 of the serial, no password, a fresh master
// key wrapped under the default password) in hidden sectors 0 and 1.

namespace lockvane::lvmachine {

// The key on `letter` must be attached and prepared. False when it cannot be
// found or written.
bool WriteFactoryToken(char letter);

}  // namespace lockvane::lvmachine
