#pragma once

// An owned system handle of any kind; the kinds are in shell/system_<system>.hpp.

#include <type_traits>
#include <utility>

namespace shell {

// The value that stands for no handle: T{}, unless the kind names another (INVALID_HANDLE_VALUE for
// a file, -1 for a descriptor).
template <class T>
struct null_handle {
    static T value() { return T{}; }
};

// Owns one handle and releases it with `Release` (a function object taking the handle).
template <class T, class Release, class Empty = null_handle<T>>
class unique_handle {
public:
    unique_handle() = default;
    explicit unique_handle(T handle) : m_handle(handle) {}
    unique_handle(const unique_handle&) = delete;
    unique_handle& operator=(const unique_handle&) = delete;
    unique_handle(unique_handle&& other) noexcept : m_handle(other.release()) {}
    unique_handle& operator=(unique_handle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~unique_handle() { reset(); }

    [[nodiscard]] T get() const { return m_handle; }
    [[nodiscard]] explicit operator bool() const { return m_handle != Empty::value(); }
    T release() { return std::exchange(m_handle, Empty::value()); }
    void reset(T handle = Empty::value()) {
        if (T old = std::exchange(m_handle, handle); old != Empty::value()) (void)Release{}(old);
    }
    // Releases now and says whether the system did: for a file, a deferred write's failure may
    // only show here.
    [[nodiscard]] bool close() {
        const T old = release();
        if (old == Empty::value()) return true;
        if constexpr (std::is_void_v<decltype(Release{}(old))>) {
            Release{}(old);
            return true;
        } else {
            return static_cast<bool>(Release{}(old));
        }
    }

private:
    T m_handle = Empty::value();
};

} // namespace shell
