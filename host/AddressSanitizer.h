// KAVRIN_ADDRESS_SANITIZER: 1 when this build runs under AddressSanitizer,
// else 0. Stores that keep memory for reuse hand it to malloc instead in
// such a build, so that misuse of freed memory is still found.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define KAVRIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KAVRIN_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef KAVRIN_ADDRESS_SANITIZER
#define KAVRIN_ADDRESS_SANITIZER 0
#endif
