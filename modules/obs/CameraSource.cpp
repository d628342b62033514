// Cameras (kind 10): libobs' V4L2 capture of a /dev/video device, with a chroma key,
// gamma and opacity as filters, the host's border as the engine's own filter over
// them, and flips as the item's mirrored scale. A camera that cannot be opened is
// reported to the main window (WM_OBS_CAMERA_FAILED).
#include "ObsCore.h"
#include "CameraBorder.h"
#include "EngineLog.h"
#include "PackPictures.h"
#include "ShownPicture.h"
#include "SourceKinds.h"
#include "WindowBridge.h"
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A stand-in saved while it was libobs' picture kind loads as the engine's, through its door.
const bool g_registered = RegisterSourceKind({OBS_KIND_CAMERA, "v4l2_input", L"摄像头", nullptr, UpgradeSavedPicture});

// UpdateFilter gets this name together with the filter's type and settings. It has to differ from
// kLookFilter and from the border filter's name, since the three sit on the same source.
const char kKeyFilter[] = "kavro_camera_key";
// For trying cameras where there is none (tests, demonstrations): this variable names
// a picture file that is listed as one more camera and shown where its picture would be.
const char kStandInVariable[] = "KAVRO_CAMERA_STAND_IN";
// Shown as the camera's name in the device list, where a real camera shows the card name its
// driver reports.
const char kStandInName[] = "Stand-in camera";
const char kLookFilter[] = "kavro_camera_look";

// AddCameraSource and UpdateCameraSource fill this by position in one braced list, so the order of
// the members is part of the contract: swapping two ints here would still compile and silently
// swap their values. A width or height of 0 means that no resolution is asked for.
struct stCamera {
    std::wstring device, path, borderPicture;
    int width = 0, height = 0;
    bool keyOn = false;
    uint32_t keyColor = 0xFFFFFFFF;
    int similarity = 20, blend = 20, spill = 0;
    float gamma = 1.0f;
    int opacity = 100;
    bool flipH = false, flipV = false, border = false;
    int borderLeft = 0, borderTop = 0;
};

// Only V4L2 device nodes: "/dev/video" and a number. Anything else from outside is no camera.
bool IsVideoNode(const std::string& path)
{
    // sizeof counts the closing zero, so the prefix is sizeof - 1 = 10 characters long. A length
    // of 11 to 16 leaves one to six digits: "/dev/video0" passes, while "/dev/video" alone and
    // "/dev/video0a" do not.
    const char prefix[] = "/dev/video";
    if (path.compare(0, sizeof(prefix) - 1, prefix) != 0 || path.size() == sizeof(prefix) - 1 || path.size() > 16)
        return false;
    return std::all_of(path.begin() + (long)sizeof(prefix) - 1, path.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string StandIn()
{
    const char* path = getenv(kStandInVariable);
    return path && *path == '/' && QFileInfo(QString::fromUtf8(path)).isFile() ? std::string(path) : std::string();
}

bool IsStandIn(const std::string& path) { return !path.empty() && path == StandIn(); }

// An open capture device, or -1.
int OpenCamera(const std::string& path, std::string* card)
{
    // The name is tested before the open, so a path from the host that is no video node does not
    // get opened at all.
    if (!IsVideoNode(path)) return -1;
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    v4l2_capability caps = {};
    // Stays 0 when the query fails, so such a node takes the same close and -1 below as one that
    // cannot capture.
    uint32_t kinds = 0;
    // In V4L2, capabilities describes the whole physical device and device_caps this node alone.
    // One camera may own several nodes, some only for metadata, and these would pass as cameras if
    // the first field were used where the second is filled in.
    if (ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0)
        kinds = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!(kinds & V4L2_CAP_VIDEO_CAPTURE)) {
        close(fd);
        return -1;
    }
    // The driver's name field is a fixed array, so strnlen bounds the read even if no closing zero
    // is in it. On the failing paths above, card is left as it was.
    if (card) *card = std::string((const char*)caps.card, strnlen((const char*)caps.card, sizeof(caps.card)));
    return fd;
}

std::vector<std::pair<std::string, std::string>> ListCameras()
{
    std::vector<std::pair<std::string, std::string>> cameras;
    DIR* dev = opendir("/dev");
    if (!dev) return cameras;
    std::vector<std::string> nodes;
    while (dirent* entry = readdir(dev)) {
        std::string path = std::string("/dev/") + entry->d_name;
        if (IsVideoNode(path)) nodes.push_back(path);
    }
    closedir(dev);
    // readdir promises no order, so sorting keeps the list the same from call to call. The order
    // is that of text: "/dev/video10" comes before "/dev/video2".
    std::sort(nodes.begin(), nodes.end());
    for (const std::string& path : nodes) {
        std::string card;
        int fd = OpenCamera(path, &card);
        if (fd < 0) continue;
        close(fd);
        cameras.push_back({card, path});
    }
    if (!StandIn().empty()) cameras.push_back({kStandInName, StandIn()});
    return cameras;
}

// Asks for the pixel formats and, within each, the frame sizes. Both loops count index up from 0
// until the ioctl fails, which is how V4L2 marks the end of a list. The descriptor stays the
// caller's to close.
std::vector<std::pair<int, int>> ListSizes(int fd)
{
    std::vector<std::pair<int, int>> sizes;
    v4l2_fmtdesc format = {};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (; ioctl(fd, VIDIOC_ENUM_FMT, &format) == 0; ++format.index) {
        // Made new for each pixel format, so that its index starts at 0 again.
        v4l2_frmsizeenum size = {};
        size.pixel_format = format.pixelformat;
        for (; ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            // A stepwise or continuous answer is a range, not one size; its largest width and
            // height stand for it.
            std::pair<int, int> wh = size.type == V4L2_FRMSIZE_TYPE_DISCRETE
                                         ? std::make_pair((int)size.discrete.width, (int)size.discrete.height)
                                         : std::make_pair((int)size.stepwise.max_width, (int)size.stepwise.max_height);
            // Several pixel formats often offer the same size. It is listed once, at the place
            // where it was first met.
            if (std::find(sizes.begin(), sizes.end(), wh) == sizes.end()) sizes.push_back(wh);
            // A range is given whole at index 0, so there is nothing more to ask for this format.
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break;
        }
    }
    return sizes;
}

// The stand-in is the engine's picture source; its settings name the file twice so
// that it is found by its device path like a camera.
const char* CaptureType(const stCamera& camera)
{
    return IsStandIn(ToUtf8(camera.path.c_str())) ? kShownPictureId : nullptr;
}

OBSDataAutoRelease CaptureSettings(const stCamera& camera)
{
    OBSDataAutoRelease settings = obs_data_create();
    // CameraOfDevice compares this key with the wanted path, so it has to hold the path exactly as
    // the host gave it.
    obs_data_set_string(settings, "device_id", ToUtf8(camera.path.c_str()).c_str());
    if (CaptureType(camera)) obs_data_set_string(settings, "file", ToUtf8(camera.path.c_str()).c_str());
    // Width goes above the low 16 bits and height into them: 1280 x 720 becomes 1280 * 65536 + 720
    // = 83886800. The shift is done in 64 bits so that a large width cannot overflow an int.
    // Unless both are positive the key is left out.
    if (camera.width > 0 && camera.height > 0)
        obs_data_set_int(settings, "resolution", ((long long)camera.width << 16) | camera.height);
    return settings;
}

void ApplyLook(obs_source_t* source, const stCamera& camera)
{
    OBSDataAutoRelease key = obs_data_create();
    obs_data_set_string(key, "key_color_type", "custom");
    // The alpha bits are forced on, so a host colour of 0x0000FF00 keys the same green as
    // 0xFF00FF00.
    obs_data_set_int(key, "key_color", ArgbToObs(camera.keyColor | 0xFF000000u));
    // The limits apply to the filter's settings only. The record keeps the host's own number: a
    // spill of 0 reaches the filter as 1, yet GetCameraSource still gives back 0.
    obs_data_set_int(key, "similarity", std::clamp(camera.similarity, 1, 1000));
    obs_data_set_int(key, "smoothness", std::clamp(camera.blend, 1, 1000));
    obs_data_set_int(key, "spill", std::clamp(camera.spill, 1, 1000));
    UpdateFilter(source, "chroma_key_filter_v2", kKeyFilter, key, camera.keyOn);

    // The programs' gamma is 1.0 when neutral, libobs' 0.
    OBSDataAutoRelease look = obs_data_create();
    // After the clamp the result lies between -0.5 and 0.75: a gamma of 1.25 gives 0.25, and 3.0
    // is cut to 1.75 and gives 0.75.
    obs_data_set_double(look, "gamma", std::clamp(camera.gamma, 0.5f, 1.75f) - 1.0);
    obs_data_set_double(look, "opacity", std::clamp(camera.opacity, 0, 100) / 100.0);
    // With nothing to change the filter is switched off. An opacity above 100 counts as neutral,
    // since the clamp makes it 100 anyway.
    bool neutral = std::abs(camera.gamma - 1.0f) < 0.001f && camera.opacity >= 100;
    UpdateFilter(source, "color_filter_v2", kLookFilter, look, !neutral);
    // Has to follow the two filters above: it moves the border to the end of the chain, and a
    // filter added after that would draw over it.
    ApplyCameraBorder(source, camera.border, camera.borderPicture, camera.borderLeft, camera.borderTop);
}

// The record kept with the source, field by field: the member and its key.
struct stTextField { const char* key; std::wstring stCamera::*member; };
// StoreCamera and StoredCamera both walk these tables, so a member added here is written and read
// alike. Renaming a key cuts off the values already stored under the old one. The key colour and
// gamma have types of their own and are handled by hand in both functions.
const stTextField kTextFields[] = {
    {"cam_device", &stCamera::device}, {"cam_path", &stCamera::path}, {"cam_border_picture", &stCamera::borderPicture},
};
struct stIntField { const char* key; int stCamera::*member; };
const stIntField kIntFields[] = {
    {"cam_width", &stCamera::width}, {"cam_height", &stCamera::height}, {"cam_similarity", &stCamera::similarity},
    {"cam_blend", &stCamera::blend}, {"cam_spill", &stCamera::spill}, {"cam_opacity", &stCamera::opacity},
    {"cam_border_left", &stCamera::borderLeft}, {"cam_border_top", &stCamera::borderTop},
};
struct stBoolField { const char* key; bool stCamera::*member; };
const stBoolField kBoolFields[] = {
    {"cam_key_on", &stCamera::keyOn}, {"cam_flip_h", &stCamera::flipH}, {"cam_flip_v", &stCamera::flipV},
    {"cam_border", &stCamera::border},
};

void StoreCamera(obs_source_t* source, const stCamera& camera)
{
    OBSDataAutoRelease v = PrivateSettings(source);
    for (const stTextField& f : kTextFields) obs_data_set_string(v, f.key, ToUtf8((camera.*f.member).c_str()).c_str());
    for (const stIntField& f : kIntFields) obs_data_set_int(v, f.key, camera.*f.member);
    for (const stBoolField& f : kBoolFields) obs_data_set_bool(v, f.key, camera.*f.member);
    obs_data_set_int(v, "cam_key_color", camera.keyColor);
    obs_data_set_double(v, "cam_gamma", camera.gamma);
}

// The defaults of stCamera do not survive here, because all its members are overwritten from the
// record.
stCamera StoredCamera(obs_source_t* source)
{
    stCamera camera;
    OBSDataAutoRelease v = PrivateSettings(source);
    for (const stTextField& f : kTextFields) camera.*f.member = FromUtf8(obs_data_get_string(v, f.key));
    for (const stIntField& f : kIntFields) camera.*f.member = (int)obs_data_get_int(v, f.key);
    for (const stBoolField& f : kBoolFields) camera.*f.member = obs_data_get_bool(v, f.key);
    // The colour is stored as a wider signed integer, so 0xFFFFFFFF is kept as 4294967295 and the
    // cast brings back the same bits.
    camera.keyColor = (uint32_t)obs_data_get_int(v, "cam_key_color");
    camera.gamma = (float)obs_data_get_double(v, "cam_gamma");
    return camera;
}

// Lets a caller of GetCameraSource pass null for the values it does not want.
template <class T>
void Put(T* out, const T& value)
{
    if (out) *out = value;
}

// A flip mirrors the item's scale on that axis.
void ApplyFlips(obs_sceneitem_t* item, const stCamera& camera)
{
    vec2 scale = {};
    obs_sceneitem_get_scale(item, &scale);
    // Taking the absolute value first makes this repeatable: a scale of -1.5 stays -1.5 with the
    // flip on and becomes 1.5 with it off. The item's size is kept either way.
    vec2_set(&scale, std::abs(scale.x) * (camera.flipH ? -1.0f : 1.0f), std::abs(scale.y) * (camera.flipV ? -1.0f : 1.0f));
    obs_sceneitem_set_scale(item, &scale);
}

// Null passes as a text left out. The comparison is strict so that the closing zero still has
// room.
bool IsUsableText(const wchar_t* text)
{
    return !text || wcslen(text) < (size_t)kObsTextChars;
}

// A device path is needed; texts fit the records' buffers.
bool IsUsableCamera(const wchar_t* device, const wchar_t* path, const wchar_t* borderPicture, float gamma)
{
    // Gamma is tested here because a NaN would go through std::clamp unchanged and reach the
    // filter's settings.
    return path && *path && IsUsableText(path) && IsUsableText(device) && IsUsableText(borderPicture) &&
           std::isfinite(gamma);
}

} // namespace

// Opens the camera once to learn that it can be opened; the main window hears of a failure.
static bool CheckCamera(CObsCore* core, const stCamera& camera)
{
    if (CaptureType(camera)) return true;
    int fd = OpenCamera(ToUtf8(camera.path.c_str()), nullptr);
    if (fd >= 0) {
        // The descriptor is given up at once; capturing is left to the libobs source, which opens
        // the device for itself.
        close(fd);
        return true;
    }
    ENGINE_LOG(kEngineError, L"OBS camera %ls (%ls) could not be opened", camera.device.c_str(), camera.path.c_str());
    PostToWindow(core->MainWindow(), WM_OBS_CAMERA_FAILED, 0, 0);
    return false;
}

int CObsCore::EnumVideoDevices(wchar_t** names, wchar_t** paths, int* count)
{
    CObsCoreGuard guard(this);
    if (!count) return -1;
    // count goes in as the room in the arrays and comes out as the number filled. It is read
    // before it is zeroed, so the -1 below also leaves 0 in it.
    int capacity = std::min(*count, kObsEnumEntries);
    *count = 0;
    if (!names || !paths) return -1;
    std::vector<std::pair<std::string, std::string>> cameras = ListCameras();
    // A negative room becomes 0. With room for two and three cameras found, the first two are
    // given and 2 is returned.
    int n = std::clamp((int)cameras.size(), 0, std::max(capacity, 0));
    for (int i = 0; i < n; ++i) {
        ObsCopyText(names[i], kObsTextChars, FromUtf8(cameras[(size_t)i].first.c_str()).c_str());
        ObsCopyText(paths[i], kObsTextChars, FromUtf8(cameras[(size_t)i].second.c_str()).c_str());
    }
    *count = n;
    return n;
}

int CObsCore::EnumVideoFormats(const wchar_t*, const wchar_t* path, stVideoFormat* formats, int* count)
{
    CObsCoreGuard guard(this);
    if (!count) return -1;
    // Unlike in EnumVideoDevices, a count below 1 does not mean "no room" but the full
    // kObsEnumEntries, so the array must then be that long.
    int capacity = *count < 1 ? kObsEnumEntries : std::min(*count, kObsEnumEntries);
    *count = 0;
    std::vector<std::pair<int, int>> sizes;
    if (formats && path && IsStandIn(ToUtf8(path))) {
        QSize size = PictureShownSize(path);   // its header, as the door reads it
        sizes.push_back({size.width(), size.height()});
    } else {
        // A missing array, a missing or overlong path and a device that does not open all end in
        // the same -1, with count already 0.
        int fd = formats && path && IsUsableText(path) ? OpenCamera(ToUtf8(path), nullptr) : -1;
        if (fd < 0) return -1;
        sizes = ListSizes(fd);
        close(fd);
    }
    int n = std::min(capacity, (int)sizes.size());
    for (int i = 0; i < n; ++i) formats[i] = {sizes[(size_t)i].first, sizes[(size_t)i].second};
    *count = n;
    return n;
}

const wchar_t* CObsCore::AddCameraSource(const wchar_t* device, const wchar_t* path, int width, int height, bool keyOn,
                                         uint32_t keyColor, int similarity, int blend, int spill, float gamma,
                                         int opacity, bool flipH, bool flipV, bool border,
                                         const wchar_t* borderPicture, int borderLeft, int borderTop)
{
    CObsCoreGuard guard(this);
    if (!g_registered || !IsUsableCamera(device, path, borderPicture, gamma)) return ReturnName(L"");
    // A null device or border picture is turned into empty text here, as a std::wstring cannot be
    // built from null.
    stCamera camera{device ? device : L"", path, borderPicture ? borderPicture : L"", width, height, keyOn, keyColor,
                    similarity, blend, spill, gamma, opacity, flipH, flipV, border, borderLeft, borderTop};
    // Tested before a source is created, so a camera that does not open leaves the scene as it
    // was.
    if (!CheckCamera(this, camera)) return ReturnName(L"");
    OBSDataAutoRelease settings = CaptureSettings(camera);
    std::wstring name = CreateSource(OBS_KIND_CAMERA, settings, nullptr, 0, nullptr, CaptureType(camera));
    obs_sceneitem_t* item = FindItem(name.c_str(), nullptr);
    if (!item) return ReturnName(L"");
    obs_source_t* source = obs_sceneitem_get_source(item);
    StoreCamera(source, camera);
    ApplyLook(source, camera);
    ApplyFlips(item, camera);
    return ReturnName(name);
}

// Answers from the stored record, not from the live filters, so the host gets its own numbers back
// unclamped. The border picture comes last here, while the two functions that set a camera take it
// before the insets.
int CObsCore::GetCameraSource(const wchar_t* name, wchar_t* device, wchar_t* path, int* width, int* height,
                              bool* keyOn, uint32_t* keyColor, int* similarity, int* blend, int* spill, float* gamma,
                              int* opacity, bool* flipH, bool* flipV, bool* border, int* borderLeft, int* borderTop,
                              wchar_t* borderPicture)
{
    CObsCoreGuard guard(this);
    // The texts are reset before the lookup, so an unknown name does not leave old text in them.
    // The numbers and flags are not touched in that case.
    ObsCopyText(device, kObsTextChars, nullptr);
    ObsCopyText(path, kObsTextChars, nullptr);
    ObsCopyText(borderPicture, kObsTextChars, nullptr);
    obs_source_t* source = FindSourceOfKind(name, OBS_KIND_CAMERA);
    if (!source) return -1;
    stCamera c = StoredCamera(source);
    ObsCopyText(device, kObsTextChars, c.device.c_str());
    ObsCopyText(path, kObsTextChars, c.path.c_str());
    ObsCopyText(borderPicture, kObsTextChars, c.borderPicture.c_str());
    Put(width, c.width);
    Put(height, c.height);
    Put(keyOn, c.keyOn);
    Put(keyColor, c.keyColor);
    Put(similarity, c.similarity);
    Put(blend, c.blend);
    Put(spill, c.spill);
    Put(gamma, c.gamma);
    Put(opacity, c.opacity);
    Put(flipH, c.flipH);
    Put(flipV, c.flipV);
    Put(border, c.border);
    Put(borderLeft, c.borderLeft);
    Put(borderTop, c.borderTop);
    return 1;
}

int CObsCore::UpdateCameraSource(const wchar_t* name, const wchar_t* device, const wchar_t* path, int width,
                                 int height, bool keyOn, uint32_t keyColor, int similarity, int blend, int spill,
                                 float gamma, int opacity, bool flipH, bool flipV, bool border,
                                 const wchar_t* borderPicture, int borderLeft, int borderTop)
{
    CObsCoreGuard guard(this);
    // The item is needed besides the source because flips live in the item's scale, while the look
    // and the record belong to the source.
    obs_sceneitem_t* item = FindItemAnywhere(name);
    obs_source_t* source = item ? FindSourceOfKind(name, OBS_KIND_CAMERA) : nullptr;
    if (!source || !IsUsableCamera(device, path, borderPicture, gamma)) return -1;
    // The whole camera is replaced: a null device or border picture is stored as empty text and
    // does not mean "keep the old one".
    stCamera camera{device ? device : L"", path, borderPicture ? borderPicture : L"", width, height, keyOn, keyColor,
                    similarity, blend, spill, gamma, opacity, flipH, flipV, border, borderLeft, borderTop};
    // Comes before the first change, so on failure the old camera keeps its settings, record and
    // look.
    if (!CheckCamera(this, camera)) return -1;
    OBSDataAutoRelease settings = CaptureSettings(camera);
    obs_source_update(source, settings);
    StoreCamera(source, camera);
    ApplyLook(source, camera);
    ApplyFlips(item, camera);
    return 1;
}
