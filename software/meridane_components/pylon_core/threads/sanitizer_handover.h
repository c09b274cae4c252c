#pragma once

// Qt hands a posted event to the owner thread, and its semaphores hand data over, through
// locks that ThreadSanitizer cannot see (Qt is not built with it); these tell it about each
// hand-over: everything done before KEL_HANDED_OVER(x) is seen after KEL_TAKEN_OVER(x).
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define KEL_HANDED_OVER(address) __tsan_release(address)
#define KEL_TAKEN_OVER(address) __tsan_acquire(address)
#else
#define KEL_HANDED_OVER(address) ((void)(address))
#define KEL_TAKEN_OVER(address) ((void)(address))
#endif
