#pragma once

// A COM object of ours, shared by the adapter's handlers and options and by the fake runtime in the
// tests: reference counted, freed by its last Release, answering QueryInterface for IUnknown and
// the interfaces it implements.

#include <windows.h>
#include <unknwn.h>

#include <atomic>

namespace shell::win32 {

// `I` is the interface IUnknown stands for; `More` are further interfaces of the same object, each
// from IUnknown on its own.
template <class I, class... More>
class ComObject : public I, public More... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == __uuidof(IUnknown) || gives(riid)) {
            *out = static_cast<I*>(this);
        } else {
            ((riid == __uuidof(More) ? (void)(*out = static_cast<More*>(this)) : (void)0), ...);
        }
        if (!*out) return E_NOINTERFACE;
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~ComObject() = default;
    // Whether `riid` is `I` or an interface `I` is built on: an object of a later interface
    // answers for the earlier ones it chooses to give.
    [[nodiscard]] virtual bool gives(REFIID riid) const { return riid == __uuidof(I); }

private:
    std::atomic<ULONG> m_refs{1};
};

} // namespace shell::win32
