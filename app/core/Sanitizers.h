// Whether the address sanitizer is built in (PELM_ASAN), and the parts of its interface our own
// allocators call (its header is not installed with every compiler): memory they cut from their
// own mappings is poisoned between uses and made a root for the leak checker, as the heap blocks
// it replaces would be.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define PELM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELM_ASAN 1
#endif
#endif

#if defined(PELM_ASAN)
extern "C" void __asan_poison_memory_region(void const volatile *addr, std::size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile *addr, std::size_t size);
extern "C" void __lsan_register_root_region(const void *p, std::size_t size);
extern "C" void __lsan_unregister_root_region(const void *p, std::size_t size);
#endif
