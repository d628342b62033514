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
    // Standby picture.
    int ApplyStandbyPicture(const wchar_t* name) override { return Pending(-1, "ApplyStandbyPicture", name); }

    // Cameras.
    int ShowVideoDeviceProperties(const wchar_t* device, const wchar_t* path, HWND owner) override { return Pending(-1, "ShowVideoDeviceProperties", device, path, owner); }

    // Browser pages.
    const wchar_t* AddBrowserSource(const wchar_t* url, int width, int height, int reserved) override { return Pending(NoName(), "AddBrowserSource", url, width, height, reserved); }
    int GetBrowserSource(const wchar_t* name, wchar_t* json, int capacity = kObsBrowserJsonChars) override { ObsCopyText(json, capacity, nullptr); return Pending(-1, "GetBrowserSource", name, json, capacity); }
    int UpdateBrowserSource(const wchar_t* name, const wchar_t* url, int width, int height) override { return Pending(-1, "UpdateBrowserSource", name, url, width, height); }

    // Drawing.
    int InitDraw(int size) override { return Pending(-1, "InitDraw", size); }
    int BeginDraw() override { return Pending(-1, "BeginDraw"); }
    int EndDraw() override { return Pending(-1, "EndDraw"); }
    int SelectDrawLine() override { return Pending(-1, "SelectDrawLine"); }
    int SelectDrawPen() override { return Pending(-1, "SelectDrawPen"); }
    int SelectDrawEraser() override { return Pending(-1, "SelectDrawEraser"); }
    int SetDrawColor(uint32_t color) override { return Pending(-1, "SetDrawColor", color); }
    uint32_t GetDrawColor() override { return Pending(0, "GetDrawColor"); }
    int SetDrawSize(int size) override { return Pending(-1, "SetDrawSize", size); }
    int GetDrawSize() override { return Pending(-1, "GetDrawSize"); }
    int ClearDrawing() override { return Pending(-1, "ClearDrawing"); }


protected:
    template <class TResult, class... TArgs>
    TResult Pending(TResult failure, const char* op, const TArgs&... args)
    {
        static_cast<TDerived*>(this)->OnPendingCall(op, args...);
        return failure;
    }
    static const wchar_t* NoName() { return L""; }
};
