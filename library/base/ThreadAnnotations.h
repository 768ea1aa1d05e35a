#pragma once
// Which lock guards which field, said so that clang checks it
// (-Wthread-safety): a field marked VKS_GUARDED_BY(m_Lock) may only be read
// or written while m_Lock is held, a function marked VKS_REQUIRES(m_Lock)
// only called with it held. Other compilers see nothing.

#if defined(__clang__)
#define VKS_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VKS_THREAD_ANNOTATION(x)
#endif

#define VKS_CAPABILITY(name) VKS_THREAD_ANNOTATION(capability(name))
#define VKS_SCOPED_CAPABILITY VKS_THREAD_ANNOTATION(scoped_lockable)
#define VKS_GUARDED_BY(lock) VKS_THREAD_ANNOTATION(guarded_by(lock))
#define VKS_PT_GUARDED_BY(lock) VKS_THREAD_ANNOTATION(pt_guarded_by(lock))
#define VKS_REQUIRES(...) VKS_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VKS_ACQUIRE(...) VKS_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VKS_RELEASE(...) VKS_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VKS_TRY_ACQUIRE(...) VKS_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define VKS_ASSERT_CAPABILITY(x) VKS_THREAD_ANNOTATION(assert_capability(x))
#define VKS_EXCLUDES(...) VKS_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define VKS_NO_THREAD_SAFETY_ANALYSIS VKS_THREAD_ANNOTATION(no_thread_safety_analysis)
