// The camera's own picture controls (brightness, contrast, ...), as the capture device
// reports them through the camera source's properties: counted for the camera dialog,
// shown in a window of their own on the host's Qt thread.
#include "ObsCore.h"
#include "EngineLog.h"
#include "PictureControls.h"
#include "SourceKinds.h"
#include <QApplication>
#include <QMetaObject>

namespace {

// The camera source's properties that are not the device's picture controls.
const char* const kNotControls[] = {"device_id", "input", "pixelformat", "standard", "dv_timing", "resolution",
                                    "framerate", "buffering", "color_range", "auto_reset", "timeout_frames"};

} // namespace

obs_source_t* CObsCore::CameraOfDevice(const wchar_t* path)
{
    std::string wanted = ToUtf8(path);
    if (wanted.empty()) return nullptr;
    for (const stScene& s : m_vecScenes) {
        for (obs_sceneitem_t* item : ItemsTopFirst(s.scene)) {
            obs_source_t* source = obs_sceneitem_get_source(item);
            if (SourceKindOf(source) != OBS_KIND_CAMERA) continue;
            OBSDataAutoRelease settings = obs_source_get_settings(source);
            if (wanted == obs_data_get_string(settings, "device_id")) return source;
        }
    }
    return nullptr;
}

int CObsCore::GetVideoDeviceControlCount(const wchar_t*, const wchar_t* path)
{
    CObsCoreGuard guard(this);
    obs_source_t* camera = CameraOfDevice(path);
    return camera ? (int)ReadPictureControls(camera, kNotControls).size() : -1;
}

// -1 also when the host has no Qt application to show the window in.
int CObsCore::ShowVideoDeviceProperties(const wchar_t* device, const wchar_t* path, HWND)
{
    CObsCoreGuard guard(this);
    obs_source_t* camera = CameraOfDevice(path);
    std::vector<stPictureControl> controls = ReadPictureControls(camera, kNotControls);
    if (controls.empty() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        ENGINE_LOG(kEngineWarning, L"OBS camera %ls: no picture controls", device ? device : L"");
        return -1;
    }
    OBSWeakSource weak = OBSGetWeakRef(camera);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [weak, controls] { ShowPictureControls(weak, controls); },
                              Qt::QueuedConnection);
    return 1;
}
