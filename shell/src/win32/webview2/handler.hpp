#pragma once

// The engine's callbacks as COM objects of ours, each a lambda.

#include <wrl/client.h>

#include <utility>

#include "win32/webview2/com_object.hpp"
#include "win32/webview2/webview2.hpp"

namespace shell::win32 {

// One COM object whose Invoke calls `F`. The engine holds it as long as it needs.
template <class I, class F, class... Args>
class Handler final : public ComObject<I> {
public:
    explicit Handler(F f) : m_f(std::move(f)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        try {
            return m_f(args...);
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

private:
    F m_f;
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
