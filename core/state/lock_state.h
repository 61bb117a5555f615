#pragma once
// Where the main program stands with the key.
enum LockState : int {
  LOCK_STATE_LOCKED = 0,        // no key
  LOCK_STATE_KEY_PRESENT = 1,   // key present, password awaited
  LOCK_STATE_UNLOCKED = 2,      // unlocked by the key
  LOCK_STATE_PROVISIONAL = 3,   // unlocked from a backup file
  LOCK_STATE_PHONE = 4,         // unlocked by a phone code
};
