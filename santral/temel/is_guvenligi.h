#pragma once
// Lock annotations for Clang's thread-safety analysis (-Wthread-safety). Under any other
// compiler they expand to nothing; under Clang they let the compiler check that a field
// is only touched with its lock held and that a function's caller holds the lock it
// expects.
//
//   CAPABILITY("mutex")        on a lock type
//   SCOPED_CAPABILITY          on a guard type that takes a lock in its constructor
//   GUARDED_BY(k)              on a field only read or written with `k` held
//   PT_GUARDED_BY(k)           on a pointer whose pointee needs `k`
//   REQUIRES(k...)             the caller holds `k`
//   ACQUIRE(k...)/RELEASE(k...) the function takes/gives up `k` (no argument: `this`)
//   TRY_ACQUIRE(ok, k...)      takes `k` when it returns `ok`
//   EXCLUDES(k...)             the caller must not hold `k` (the function takes it)
//   ASSERT_CAPABILITY(k)       checks at run time that `k` is held; afterwards it counts
//                              as held
//   NO_THREAD_SAFETY_ANALYSIS  leaves one function out of the analysis

#if defined(__clang__)
#define KVX_IS_OZNITELIGI(x) __attribute__((x))
#else
#define KVX_IS_OZNITELIGI(x)
#endif

#define CAPABILITY(ad) KVX_IS_OZNITELIGI(capability(ad))
#define SCOPED_CAPABILITY KVX_IS_OZNITELIGI(scoped_lockable)
#define GUARDED_BY(k) KVX_IS_OZNITELIGI(guarded_by(k))
#define PT_GUARDED_BY(k) KVX_IS_OZNITELIGI(pt_guarded_by(k))
#define REQUIRES(...) KVX_IS_OZNITELIGI(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) KVX_IS_OZNITELIGI(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KVX_IS_OZNITELIGI(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) KVX_IS_OZNITELIGI(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) KVX_IS_OZNITELIGI(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(k) KVX_IS_OZNITELIGI(assert_capability(k))
#define NO_THREAD_SAFETY_ANALYSIS KVX_IS_OZNITELIGI(no_thread_safety_analysis)
