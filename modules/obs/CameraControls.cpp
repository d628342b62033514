// The camera's own picture controls (brightness, contrast, ...), as the capture device
// reports them through the camera source's properties, in a small window of sliders
// and boxes on the host's Qt thread; each change goes to the source at once.
#include "ObsCore.h"
#include "EngineLog.h"
#include "SourceKinds.h"
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QMetaObject>
#include <QSlider>
#include <cstring>
#include <vector>

namespace {

// The camera source's properties that are not the device's picture controls.
const char* const kNotControls[] = {"device_id", "input", "pixelformat", "standard", "dv_timing", "resolution",
                                    "framerate", "buffering", "color_range", "auto_reset", "timeout_frames"};

struct stControl {
    std::string key;
    QString label;
    bool toggle = false;
    int low = 0, high = 0, step = 1, value = 0;
};

bool IsControl(const char* key)
{
    for (const char* other : kNotControls)
        if (strcmp(key, other) == 0) return false;
    return true;
}

std::vector<stControl> ControlsOf(obs_source_t* source)
{
    std::vector<stControl> controls;
    obs_properties_t* properties = obs_source_properties(source);
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    for (obs_property_t* p = obs_properties_first(properties); p; obs_property_next(&p)) {
        const char* key = obs_property_name(p);
        enum obs_property_type type = obs_property_get_type(p);
        if (!key || !IsControl(key) || !obs_property_visible(p) ||
            (type != OBS_PROPERTY_INT && type != OBS_PROPERTY_BOOL))
            continue;
        stControl control;
        control.key = key;
        control.label = QString::fromUtf8(obs_property_description(p) ? obs_property_description(p) : key);
        control.toggle = type == OBS_PROPERTY_BOOL;
        if (control.toggle) {
            control.value = obs_data_get_bool(settings, key) ? 1 : 0;
        } else {
            control.low = obs_property_int_min(p);
            control.high = obs_property_int_max(p);
            control.step = std::max(1, obs_property_int_step(p));
            control.value = (int)obs_data_get_int(settings, key);
        }
        controls.push_back(control);
    }
    obs_properties_destroy(properties);
    return controls;
}

// One change to the source, if it is still there.
void Apply(obs_weak_source_t* weak, const std::string& key, int value, bool toggle)
{
    OBSSourceAutoRelease source = obs_weak_source_get_source(weak);
    if (!source) return;
    OBSDataAutoRelease change = obs_data_create();
    if (toggle) obs_data_set_bool(change, key.c_str(), value != 0);
    else obs_data_set_int(change, key.c_str(), value);
    obs_source_update(source, change);
}

void ShowControls(OBSWeakSource weak, std::vector<stControl> controls)
{
    auto* window = new QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QString::fromWCharArray(L"调整画质"));
    auto* layout = new QFormLayout(window);
    for (const stControl& c : controls) {
        if (c.toggle) {
            auto* box = new QCheckBox(window);
            box->setChecked(c.value != 0);
            QObject::connect(box, &QCheckBox::toggled, window,
                             [weak, key = c.key](bool on) { Apply(weak, key, on ? 1 : 0, true); });
            layout->addRow(c.label, box);
            continue;
        }
        auto* slider = new QSlider(Qt::Horizontal, window);
        slider->setRange(c.low, c.high);
        slider->setSingleStep(c.step);
        slider->setValue(c.value);
        slider->setMinimumWidth(240);
        QObject::connect(slider, &QSlider::valueChanged, window,
                         [weak, key = c.key](int value) { Apply(weak, key, value, false); });
        layout->addRow(c.label, slider);
    }
    window->show();
}

} // namespace

// The camera of that device path in any scene; -1 when there is none, the device
// reports no controls, or the host has no Qt application to show them in.
int CObsCore::ShowVideoDeviceProperties(const wchar_t* device, const wchar_t* path, HWND)
{
    CObsCoreGuard guard(this);
    std::string wanted = ToUtf8(path);
    obs_source_t* camera = nullptr;
    for (const stScene& s : m_vecScenes) {
        for (obs_sceneitem_t* item : ItemsTopFirst(s.scene)) {
            obs_source_t* source = obs_sceneitem_get_source(item);
            OBSDataAutoRelease settings = SourceKindOf(source) == OBS_KIND_CAMERA ? obs_source_get_settings(source) : nullptr;
            if (settings && !wanted.empty() && wanted == obs_data_get_string(settings, "device_id")) camera = source;
        }
    }
    std::vector<stControl> controls = camera ? ControlsOf(camera) : std::vector<stControl>();
    if (controls.empty() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        ENGINE_LOG(kEngineWarning, L"OBS camera %ls: no picture controls", device ? device : L"");
        return -1;
    }
    OBSWeakSource weak = OBSGetWeakRef(camera);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [weak, controls] { ShowControls(weak, controls); },
                              Qt::QueuedConnection);
    return 1;
}
