/*
 * Turns a source's integer and on/off properties into plain records, and those records into a
 * window of sliders and check boxes. Reading copies all it needs, so the records outlive the
 * property list. The window holds only a weak reference, and each change looks the source up again
 * and updates the one setting.
 */
#include "PictureControls.h"
#include <QCheckBox>
#include <QDialog>
#include <QFormLayout>
#include <QSlider>
#include <algorithm>
#include <cstring>

namespace {

bool IsSkipped(const char* key, std::span<const char* const> skipped)
{
    return std::any_of(skipped.begin(), skipped.end(), [key](const char* other) { return strcmp(key, other) == 0; });
}

// One change to the source, if it is still there.
void Apply(obs_weak_source_t* weak, const std::string& key, int value, bool toggle)
{
    OBSSourceAutoRelease source = obs_weak_source_get_source(weak);
    if (!source) return;
    OBSDataAutoRelease change = obs_data_create();
    // Only the changed key is sent; obs_source_update merges it into the settings, so the others
    // keep their values.
    if (toggle) obs_data_set_bool(change, key.c_str(), value != 0);
    else obs_data_set_int(change, key.c_str(), value);
    obs_source_update(source, change);
}

} // namespace

std::vector<stPictureControl> ReadPictureControls(obs_source_t* source, std::span<const char* const> skipped)
{
    std::vector<stPictureControl> controls;
    if (!source) return controls;
    obs_properties_t* properties = obs_source_properties(source);
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    for (obs_property_t* p = obs_properties_first(properties); p; obs_property_next(&p)) {
        const char* key = obs_property_name(p);
        enum obs_property_type type = obs_property_get_type(p);
        // Hidden properties are left out as they stand at this moment; the list is not read again
        // if a later change shows or hides one.
        if (!key || IsSkipped(key, skipped) || !obs_property_visible(p) ||
            (type != OBS_PROPERTY_INT && type != OBS_PROPERTY_BOOL))
            continue;
        stPictureControl control;
        control.key = key;
        const char* description = obs_property_description(p);
        control.label = QString::fromUtf8(description ? description : key);
        control.toggle = type == OBS_PROPERTY_BOOL;
        if (control.toggle) {
            control.value = obs_data_get_bool(settings, key) ? 1 : 0;
        } else {
            control.low = obs_property_int_min(p);
            control.high = obs_property_int_max(p);
            // A step of 0 or less from the property becomes 1, so the slider's keys still move it.
            control.step = std::max(1, obs_property_int_step(p));
            control.value = (int)obs_data_get_int(settings, key);
        }
        controls.push_back(control);
    }
    // Frees the names and descriptions as well, so key and label had to be copied into the records
    // first.
    obs_properties_destroy(properties);
    return controls;
}

QWidget* ShowPictureControls(OBSWeakSource weak, const std::vector<stPictureControl>& controls)
{
    auto* window = new QDialog(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QString::fromWCharArray(L"调整画质"));
    auto* layout = new QFormLayout(window);
    for (const stPictureControl& c : controls) {
        if (c.toggle) {
            auto* box = new QCheckBox(window);
            box->setObjectName(QString::fromStdString(c.key));
            // Set before the signal is connected, so filling in the window sends nothing to the
            // source.
            box->setChecked(c.value != 0);
            QObject::connect(box, &QCheckBox::toggled, window,
                             [weak, key = c.key](bool on) { Apply(weak, key, on ? 1 : 0, true); });
            layout->addRow(c.label, box);
            continue;
        }
        auto* slider = new QSlider(Qt::Horizontal, window);
        slider->setObjectName(QString::fromStdString(c.key));
        // The range goes first because QSlider clamps its value to it: 120 in a range of 0 to 100
        // shows as 100, while the source keeps 120 until the slider is moved.
        slider->setRange(c.low, c.high);
        slider->setSingleStep(c.step);
        slider->setValue(c.value);
        slider->setMinimumWidth(240);
        // With the window as context, the connection ends with it. The lambda holds its own copies
        // of the weak reference and key, since the records may be gone by then.
        QObject::connect(slider, &QSlider::valueChanged, window,
                         [weak, key = c.key](int value) { Apply(weak, key, value, false); });
        layout->addRow(c.label, slider);
    }
    window->show();
    return window;
}
