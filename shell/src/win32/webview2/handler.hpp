#pragma once

// The engine's callbacks as COM objects of ours, each a lambda.

#include <wrl/client.h>

#include <atomic>
#include <utility>

#include "win32/webview2/webview2.hpp"

namespace shell::win32 {

// One COM object whose Invoke calls `F`. The engine holds it as long as it needs.
template <class I, class F, class... Args>
class Handler final : public I {
public:
    explicit Handler(F f) : m_f(std::move(f)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (riid == __uuidof(IUnknown) || riid == __uuidof(I)) {
            *out = static_cast<I*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        try {
            return m_f(args...);
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

private:
    F m_f;
    std::atomic<ULONG> m_refs{1};
};

template <class I, class F, class M>
struct HandlerFor;
template <class I, class F, class... Args>
struct HandlerFor<I, F, HRESULT (I::*)(Args...)> {
    using type = Handler<I, F, Args...>;
};

template <class I, class F>
Microsoft::WRL::ComPtr<I> make_handler(F f) {
    Microsoft::WRL::ComPtr<I> handler;
    handler.Attach(new typename HandlerFor<I, F, decltype(&I::Invoke)>::type(std::move(f)));
    return handler;
}

} // namespace shell::win32
