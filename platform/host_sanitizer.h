// Which run-time checker the program was built with, in the spelling of
// either compiler: g++ defines __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__,
// clang answers __has_feature. A checker's own frames and shadow memory
// change what a thread's stack or an address-space limit must allow.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define HOST_THREAD_SANITIZER 1
#endif
#if __has_feature(memory_sanitizer)
#define HOST_MEMORY_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(HOST_ADDRESS_SANITIZER)
#define HOST_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__) && !defined(HOST_THREAD_SANITIZER)
#define HOST_THREAD_SANITIZER 1
#endif

inline constexpr bool host_address_sanitizer =
#ifdef HOST_ADDRESS_SANITIZER
    true;
#else
    false;
#endif
inline constexpr bool host_thread_sanitizer =
#ifdef HOST_THREAD_SANITIZER
    true;
#else
    false;
#endif
inline constexpr bool host_memory_sanitizer =
#ifdef HOST_MEMORY_SANITIZER
    true;
#else
    false;
#endif
// Any checker that reserves shadow memory or grows every frame.
inline constexpr bool host_any_sanitizer = host_address_sanitizer || host_thread_sanitizer || host_memory_sanitizer;
