#pragma once

#include <glib-object.h>

#include <utility>

namespace shell::gtk {

// Owns one reference to a GObject.
template <class T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over a reference the caller owns (a "transfer full" return value).
    explicit GObjectPtr(T* owned) : m_ptr(owned) {}
    GObjectPtr(const GObjectPtr& other) : m_ptr(other.m_ptr) {
        if (m_ptr) g_object_ref(m_ptr);
    }
    GObjectPtr(GObjectPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }
    ~GObjectPtr() {
        if (m_ptr) g_object_unref(m_ptr);
    }

    // Adds a reference to a borrowed pointer ("transfer none").
    [[nodiscard]] static GObjectPtr borrow(T* borrowed) {
        if (borrowed) g_object_ref(borrowed);
        return GObjectPtr(borrowed);
    }

    [[nodiscard]] T* get() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    T* m_ptr = nullptr;
};

// Frees a g_malloc'ed string when it goes out of scope.
class GCharPtr {
public:
    explicit GCharPtr(char* owned) : m_ptr(owned) {}
    GCharPtr(const GCharPtr&) = delete;
    GCharPtr& operator=(const GCharPtr&) = delete;
    ~GCharPtr() { g_free(m_ptr); }
    [[nodiscard]] const char* get() const { return m_ptr; }

private:
    char* m_ptr;
};

} // namespace shell::gtk
