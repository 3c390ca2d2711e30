// Integers shared between the main thread and the 10 ms timer thread (and the
// music and movie workers). They stay plain fields of their records, so the
// records can still be copied whole (scene snapshots, save files); every access
// from code that can race goes through these helpers, which read and write the
// whole value atomically.
#pragma once

#include <atomic>
#include <type_traits>

template <typename T> inline T SharedLoad(const T& value) {
    static_assert(std::is_integral_v<T>);
    return std::atomic_ref<T>(const_cast<T&>(value)).load(std::memory_order_acquire);
}

template <typename T, typename U> inline void SharedStore(T& value, U newValue) {
    static_assert(std::is_integral_v<T>);
    std::atomic_ref<T>(value).store(static_cast<T>(newValue), std::memory_order_release);
}

// Adds delta and returns the new value.
template <typename T, typename U> inline T SharedAdd(T& value, U delta) {
    static_assert(std::is_integral_v<T>);
    // The atomic add wraps; the new value is worked out in unsigned arithmetic
    // so that it wraps the same way instead of overflowing a signed int.
    using Bits = std::make_unsigned_t<T>;
    T old = std::atomic_ref<T>(value).fetch_add(static_cast<T>(delta), std::memory_order_acq_rel);
    return static_cast<T>(static_cast<Bits>(old) + static_cast<Bits>(static_cast<T>(delta)));
}

// The timer's "decrement if positive" (for unsigned counts: "if not zero").
// A compare-and-exchange loop, so a value another thread stores at the same
// moment is never overwritten by a stale decrement. Returns 1 when it
// decremented.
template <typename T> inline int SharedDecrementIfPositive(T& value) {
    static_assert(std::is_integral_v<T>);
    std::atomic_ref<T> ref(value);
    T current = ref.load(std::memory_order_acquire);
    while (current > 0) {
        if (ref.compare_exchange_weak(current, static_cast<T>(current - 1),
                                      std::memory_order_acq_rel, std::memory_order_acquire))
            return 1;
    }
    return 0;
}

// Turns a running countdown around: value becomes full - value, in one
// compare-and-exchange loop so that a decrement the timer thread makes at the
// same moment is not lost or undone. Returns the new value.
template <typename T, typename U> inline T SharedReverse(T& value, U full) {
    static_assert(std::is_integral_v<T>);
    std::atomic_ref<T> ref(value);
    T current = ref.load(std::memory_order_acquire);
    while (!ref.compare_exchange_weak(current, static_cast<T>(static_cast<T>(full) - current),
                                      std::memory_order_acq_rel, std::memory_order_acquire)) {
    }
    return static_cast<T>(static_cast<T>(full) - current);
}
