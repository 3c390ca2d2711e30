// What the files of platform/dshow share.
#pragma once

#include "platform/dshow.h"

#include <atomic>
#include <string>

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string WideToUtf8(LPCWSTR text);

// The graph's side of a video renderer filter: its reference count, its
// connection and the frame counters.
struct CBaseVideoRenderer::State {
    // The filter's one input pin; its references are the filter's.
    struct InputPin final : IPin {
        explicit InputPin(CBaseVideoRenderer* owner) : Owner(owner) {}
        HRESULT QueryInterface(REFIID iid, void** out) override {
            if (!out) return E_POINTER;
            *out = nullptr;
            if (!IsEqualGUID(iid, IID_IUnknown)) return E_NOINTERFACE;
            AddRef();
            *out = static_cast<IUnknown*>(this);
            return S_OK;
        }
        ULONG AddRef() override { return Owner->AddRef(); }
        ULONG Release() override { return Owner->Release(); }
        CBaseVideoRenderer* Owner;
    };
    explicit State(CBaseVideoRenderer* owner) : Pin(owner) {}

    InputPin Pin;
    std::atomic<ULONG> References{1};
    bool Connected = false;
    int Width = 0;  // of the connected media type
    int Height = 0; // positive
    std::atomic<LONG> Drawn{0};
    std::atomic<LONG> Dropped{0};
};

struct VideoRendererAccess {
    static CBaseVideoRenderer::State* Of(CBaseVideoRenderer* renderer) { return renderer->Shared; }
};
