// The operations OBS.so does not do yet, each answering its failure value (outputs
// as the engine leaves them). The engine derives from this class, and so does the
// tests' fake engine, so that no window test passes on an operation the engine
// cannot do. When a part comes in, its operations move from here into the engine
// (and into the fake).
//
// TDerived::OnPendingCall(op, args...) hears of every call: the engine ignores it,
// the fake records it.
#pragma once
#include "IObsCore.h"

template <class TDerived>
class TObsPendingOps : public IObsCore {
public:
    // Cameras.
    int ShowVideoDeviceProperties(const wchar_t* device, const wchar_t* path, HWND owner) override { return Pending(-1, "ShowVideoDeviceProperties", device, path, owner); }


protected:
    template <class TResult, class... TArgs>
    TResult Pending(TResult failure, const char* op, const TArgs&... args)
    {
        static_cast<TDerived*>(this)->OnPendingCall(op, args...);
        return failure;
    }
    static const wchar_t* NoName() { return L""; }
};
