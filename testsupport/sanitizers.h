#pragma once
// LOCKVANE_ASAN is 1 in a build with AddressSanitizer, whichever compiler:
// GCC says so with __SANITIZE_ADDRESS__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define LOCKVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LOCKVANE_ASAN 1
#endif
#endif
#ifndef LOCKVANE_ASAN
#define LOCKVANE_ASAN 0
#endif

// LOCKVANE_TSAN likewise for ThreadSanitizer.
#if defined(__SANITIZE_THREAD__)
#define LOCKVANE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define LOCKVANE_TSAN 1
#endif
#endif
#ifndef LOCKVANE_TSAN
#define LOCKVANE_TSAN 0
#endif
