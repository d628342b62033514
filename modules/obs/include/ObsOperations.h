// Every operation of the broadcasting engine, written once: IObsCore declares them
// from this list, and the engine (ObsCore.h) and the tests' fake (FakeObsCore.h)
// declare their overrides from it, so the three cannot drift apart. Each entry is
// OBS_OP(result, name, (parameters)); the includer defines the macro first.
// No include guard: it is meant to be expanded more than once.

// Life: Init once with the preview pane, then StartEngine; Release deletes the object.
OBS_OP(ObsExceptionFilter, GetExceptionFilter, ())
OBS_OP(int, Init, (HWND preview, const wchar_t* token, const wchar_t* version, const wchar_t* room))
OBS_OP(int, StartEngine, ())
OBS_OP(int, StopEngine, ())
OBS_OP(void, Release, ())
OBS_OP(int, SaveSettings, ())  // scenes and profile to the room folder
OBS_OP(int, RegisterHotkey, (int virtualKey))  // WM_OBS_HOTKEY when pressed

// Scenes: SceneExists and AddScene give 1 yes / created, 0 no / already there, -1 bad name.
OBS_OP(int, SceneExists, (const wchar_t* scene))
OBS_OP(int, AddScene, (const wchar_t* scene))
OBS_OP(int, SelectScene, (const wchar_t* scene))
OBS_OP(int, GetSceneSourceCount, (const wchar_t* scene))  // -1: no such scene
// Top source first: names (buffers of kObsTextChars) and shown flags; returns the count written.
OBS_OP(int, EnumSceneSources, (const wchar_t* scene, wchar_t** names, bool* shown, int capacity))

// Any source: identity, order, visibility, selection and placement on the canvas.
OBS_OP(int, GetSourceType, (const wchar_t* name))  // EngineSourceKind
OBS_OP(int, GetSourceTag, (const wchar_t* name, const wchar_t* scene))  // -1: not found
OBS_OP(bool, SourceExists, (const wchar_t* name, const wchar_t* scene))
OBS_OP(int, RemoveSource, (const wchar_t* name, const wchar_t* scene))  // 1 removed, -1 not
OBS_OP(bool, RenameSource, (const wchar_t* oldName, const wchar_t* newName))
OBS_OP(int, SetSourceVisible, (const wchar_t* name, bool shown))
OBS_OP(int, MoveSourceToTop, (const wchar_t* name))
OBS_OP(int, MoveSourceUp, (const wchar_t* name))
OBS_OP(int, MoveSourceDown, (const wchar_t* name))
OBS_OP(int, MoveSourceToBottom, (const wchar_t* name))
OBS_OP(int, SelectSource, (const wchar_t* name))
OBS_OP(int, ClearSelection, ())
OBS_OP(int, GetSelectedSourceName, (wchar_t* buffer, int capacity = kObsTextChars))
OBS_OP(int, SetSourcePosition, (const wchar_t* name, int x, int y))
// Null or empty name: the selected sources.
OBS_OP(int, FitSourceToScreen, (const wchar_t* name = nullptr))
OBS_OP(int, ResetSourceSize, (const wchar_t* name))
OBS_OP(int, CenterSource, (const wchar_t* name))
OBS_OP(int, SetSourcesLocked, (bool locked))
// x, y in the preview pane's client coordinates (canvas coordinates without a pane).
OBS_OP(int, GetSourceAtPoint, (wchar_t* buffer, int x, int y, int capacity = kObsTextChars))
// Picture-in-picture of a video file or play list: on scales it into the canvas'
// bottom-right corner, within a quarter of the canvas' width and height, above the
// other sources (-1 for other kinds, or before its first frame gives it a size); off
// puts it back where it was, unless it has been placed since (a fit, a drag).
// IsSmallVideo: 1 small, 0 not, -1 no such source in the current scene.
OBS_OP(int, SetSmallVideo, (const wchar_t* name, bool small))
OBS_OP(int, IsSmallVideo, (const wchar_t* name))
OBS_OP(int, HandlePreviewMessage, (HWND pane, UINT message, WPARAM wParam, LPARAM lParam))

// The composed picture: BGRA rows; 0 = buffer too small (the outputs say what is needed).
OBS_OP(int, GetCurrentPic, (uint8_t* buffer, int size, int* rowBytes, int* height))
OBS_OP(bool, GetImageSize, (const wchar_t* path, int* width, int* height))

// Video, encoder and other settings (stored in the room's profile, used by the next start).
OBS_OP(int, GetVideoWidth, ())
OBS_OP(int, GetVideoHeight, ())
OBS_OP(int, SetVideoWidth, (int width))
OBS_OP(int, SetVideoHeight, (int height))
OBS_OP(int, GetFrameRate, ())
OBS_OP(int, SetFrameRate, (int fps))
OBS_OP(int, GetBitrate, ())
OBS_OP(int, SetBitrate, (int kbps))
OBS_OP(int, GetEncoder, (wchar_t* buffer, int capacity = kObsShortNameChars))  // "x264", "NVENC", "QSV"
OBS_OP(int, SetEncoder, (const wchar_t* encoder))
OBS_OP(int, GetQuality, ())
OBS_OP(int, SetQuality, (int quality))  // 10, 5 or 2
OBS_OP(int, GetRateControl, ())
OBS_OP(int, SetRateControl, (int mode))  // 1 static, 2 dynamic
OBS_OP(bool, IsNvencAvailable, ())
OBS_OP(bool, IsQsvAvailable, ())
OBS_OP(bool, GetAeroDisabled, ())
OBS_OP(int, SetAeroDisabled, (bool disabled))
OBS_OP(bool, GetShowMouse, ())
OBS_OP(int, SetShowMouse, (bool show))

// Publishing and its statistics.
OBS_OP(int, SetStreamUrl, (const wchar_t* url, const wchar_t* streamName))
// StartPublish > 0: connecting; OBS_ONLINE_SUCCESS follows once the stream runs
// (a server that refuses it gets WM_OBS_DISCONNECTED only). StopPublish, StopRecord
// and Release return at once however the server answers; nothing is posted after
// the stop. A stop ends its outputs, the recording while live with the stream, at
// the ask; a stopped recording's file is whole once its muxer ends, about a second
// later, after the program if need be.
OBS_OP(int, StartPublish, ())
OBS_OP(int, StopPublish, ())
OBS_OP(int, GetDelay, (int reserved))  // seconds
OBS_OP(int, SetDelay, (int seconds))
OBS_OP(int, GetStreamTime, ())  // milliseconds since publishing or recording started
OBS_OP(int, GetStatFps, ())
OBS_OP(int, GetStatBytesPerSecond, ())
OBS_OP(int, GetStatDroppedFrames, ())

// Recording.
// StartRecord > 0: recording (1 also when it already was); else the negative of why
// (ObsRecordFailure), and no file is left. A recording that ends by itself later posts
// WM_OBS_RECORD_FAILED; so does one that goes with the stream and does not start.
OBS_OP(int, StartRecord, (const char* reserved))
OBS_OP(int, StopRecord, ())
OBS_OP(int, GetRecordFolder, (wchar_t* buffer, int capacity = kObsFolderChars))
OBS_OP(int, GetRecordFormat, ())  // 1 FLV, 2 MP4
OBS_OP(int, SetRecordSettings, (const wchar_t* folder, int format))
OBS_OP(bool, GetRecordWhileLive, ())
// While publishing, starts or ends the recording that goes with the stream: one that
// cannot start is answered as StartRecord and posted as WM_OBS_RECORD_FAILED.
OBS_OP(int, SetRecordWhileLive, (bool record))

// Sound devices (kind 0 microphone, 1 speaker) and the two mixers (0 to 1).
OBS_OP(int, GetAudioDeviceCount, (int kind))
OBS_OP(int, GetAudioDeviceNames, (wchar_t** names, int kind, int capacity))
OBS_OP(int, GetCurrentMicrophone, (wchar_t* buffer, int capacity = kObsShortNameChars))
OBS_OP(int, GetCurrentSpeaker, (wchar_t* buffer, int capacity = kObsShortNameChars))
OBS_OP(int, SetAudioDevice, (const wchar_t* device, int kind))
OBS_OP(float, GetDesktopVolume, ())
OBS_OP(int, SetDesktopVolume, (float volume))
OBS_OP(float, GetMicVolume, ())
OBS_OP(int, SetMicVolume, (float volume))

// Pictures, with opacity 0 to 100 and an optional colour key.
OBS_OP(const wchar_t*, AddImageSource, (const wchar_t* path, int opacity, bool keyOn, uint32_t keyColor, int similarity, int smoothness, int tag))
OBS_OP(int, GetImageSource, (const wchar_t* name, wchar_t* path, int* opacity, bool* keyOn, uint32_t* keyColor, int* similarity, int* smoothness))
OBS_OP(int, UpdateImageSource, (const wchar_t* name, const wchar_t* path, int opacity, bool keyOn, uint32_t keyColor, int similarity, int smoothness))
// The picture of that name in the current scene stretched over the whole canvas,
// shown and on top; -1 when the current scene has no picture of that name.
OBS_OP(int, ApplyStandbyPicture, (const wchar_t* name))

// Logos: corner 1 left-top, 2 right-top, 3 right-bottom, 4 left-bottom.
OBS_OP(const wchar_t*, AddLogoSource, (const wchar_t* path, int x, int y, int tag, int listIndex, bool fixed, const wchar_t* name, int corner))
OBS_OP(int, GetLogoSource, (const wchar_t* name, int* tag, int* listIndex, bool* fixed, int* corner))
OBS_OP(int, UpdateLogoSource, (const wchar_t* path, int x, int y, int tag, int listIndex, bool fixed, const wchar_t* name, int corner))
OBS_OP(int, GetLogoImagePath, (const wchar_t* name, wchar_t* buffer, int capacity = kObsTextChars))

// Picture-folder animations: folders are buffers of kObsTextChars.
OBS_OP(const wchar_t*, AddAnimSource, (const wchar_t* const* folders, int count, bool loop, int reserved, int tag, int reserved2 = -1))
OBS_OP(int, PlayAnimSource, (const wchar_t* name))
OBS_OP(int, PauseAnimSource, (const wchar_t* name))

// Plain text; the setters change one property and RefreshTextSource redraws. The
// source keeps what it draws (a size up to 1000, an area's sides up to 8192; a text
// longer than 8192 pixels is drawn smaller, whole) and paints off the caller's thread,
// the new picture showing within frames. Both text kinds need the host's Qt GUI
// application: without one they are refused (an empty name).
OBS_OP(const wchar_t*, AddTextSource, (const stTextInfo* info, const wchar_t* scene, int tag))
OBS_OP(int, GetTextSource, (const wchar_t* name, stTextInfo* info))  // < 0: failure
OBS_OP(int, UpdateTextSource, (const wchar_t* name, const stTextInfo* info))
OBS_OP(int, RefreshTextSource, (const wchar_t* name))
OBS_OP(int, SetTextContent, (const wchar_t* name, const wchar_t* text, const wchar_t* scene))
OBS_OP(int, SetTextUseFile, (const wchar_t* name, int fromFile))
OBS_OP(int, SetTextFilePath, (const wchar_t* name, const wchar_t* path))
OBS_OP(int, SetTextFont, (const wchar_t* name, const wchar_t* face))
OBS_OP(int, SetTextSize, (const wchar_t* name, int size))
OBS_OP(int, SetTextColor, (const wchar_t* name, uint32_t color))
OBS_OP(int, SetTextBackgroundColor, (const wchar_t* name, uint32_t color))
OBS_OP(int, SetTextOutlineColor, (const wchar_t* name, uint32_t color))
OBS_OP(int, SetTextOpacity, (const wchar_t* name, int opacity))
OBS_OP(int, SetTextScrollSpeed, (const wchar_t* name, int speed))
OBS_OP(int, SetTextBackgroundOpacity, (const wchar_t* name, int opacity))
OBS_OP(int, SetTextOutlineSize, (const wchar_t* name, int size))
OBS_OP(int, SetTextOutlineOpacity, (const wchar_t* name, int opacity))
OBS_OP(int, SetTextExtentWidth, (const wchar_t* name, int width))
OBS_OP(int, SetTextExtentHeight, (const wchar_t* name, int height))
OBS_OP(int, SetTextBold, (const wchar_t* name, bool on))
OBS_OP(int, SetTextItalic, (const wchar_t* name, bool on))
OBS_OP(int, SetTextUnderline, (const wchar_t* name, bool on))
OBS_OP(int, SetTextVertical, (const wchar_t* name, bool on))
OBS_OP(int, SetTextPointFiltering, (const wchar_t* name, bool on))
OBS_OP(int, SetTextWrap, (const wchar_t* name, bool on))
OBS_OP(int, SetTextScrollMode, (const wchar_t* name, bool on))
OBS_OP(int, SetTextUseExtents, (const wchar_t* name, bool on))
OBS_OP(int, SetTextUseOutline, (const wchar_t* name, bool on))
OBS_OP(int, SetTextAlign, (const wchar_t* name, int align))  // 0 left, 1 centre, 2 right
// Null faces: returns the number of font families; else fills up to *count buffers.
OBS_OP(int, EnumFonts, (wchar_t** faces, int* count))

// Text animator (marquees, decorated subtitles, banners, atmospheres): the text over
// a pack's picture phases, "times" rounds (0: no end), then WM_OBS_MARQUEE_DONE with
// the record's marquee id; x or y of -1 centres it or puts it on the bottom edge, an
// area below 1 keeps the animation's own size. An atmosphere record (flag 1) is its
// back pictures at their own size for the middle duration, once.
OBS_OP(const wchar_t*, AddTextAnimatorSource, (const stTextInfo* text, const stAnimInfo* anim, const wchar_t* scene, int tag))
OBS_OP(int, GetTextAnimatorSource, (const wchar_t* name, stTextInfo* text, stAnimInfo* anim))
OBS_OP(int, UpdateTextAnimatorSource, (const wchar_t* name, const stTextInfo* text, const stAnimInfo* anim, const wchar_t* scene))
OBS_OP(int, StopTextAnimator, (const wchar_t* name))  // WM_OBS_MARQUEE_DONE follows

// Text with a background strip of three pictures.
OBS_OP(const wchar_t*, AddTextBackSource, (const stTextInfo* info, const wchar_t* scene, int tag))
OBS_OP(int, GetTextBackSource, (const wchar_t* name, stTextInfo* info))
OBS_OP(int, UpdateTextBackSource, (const wchar_t* name, const stTextInfo* info))
OBS_OP(int, RefreshTextBackSource, (const wchar_t* name))
OBS_OP(int, SetTextBackPictures, (const wchar_t* name, int index, const wchar_t* head, const wchar_t* body, const wchar_t* rear))
OBS_OP(int, SetTextBackContent, (const wchar_t* name, const wchar_t* text, const wchar_t* scene))
OBS_OP(int, SetTextBackFont, (const wchar_t* name, const wchar_t* face))
OBS_OP(int, SetTextBackSize, (const wchar_t* name, int size))
OBS_OP(int, SetTextBackColor, (const wchar_t* name, uint32_t color))
OBS_OP(int, SetTextBackOpacity, (const wchar_t* name, int opacity))
OBS_OP(int, SetTextBackBold, (const wchar_t* name, bool on))
OBS_OP(int, SetTextBackItalic, (const wchar_t* name, bool on))
OBS_OP(int, SetTextBackUnderline, (const wchar_t* name, bool on))
OBS_OP(int, SetTextBackUseOutline, (const wchar_t* name, bool on))
OBS_OP(int, SetTextBackOutlineColor, (const wchar_t* name, uint32_t color))
OBS_OP(int, SetTextBackOutlineSize, (const wchar_t* name, int size))
OBS_OP(int, SetTextBackOutlineOpacity, (const wchar_t* name, int opacity))

// Score board: a pack's board picture with its used items' texts (number >= 0); it
// fades in over the record's first value (ms) and an old board out over the second.
OBS_OP(const wchar_t*, AddTextScoreSource, (const stTextScoreInfo* info))
OBS_OP(int, GetTextScoreSource, (const wchar_t* name, stTextScoreInfo* info))
OBS_OP(int, UpdateTextScoreSource, (const wchar_t* name, const stTextScoreInfo* info))

// Timer (count up or down); the setters change one property, RefreshTimerSource redraws.
// The record's time is the clock's value when read, and sets the clock when given;
// SetTimerTime with a negative time puts the clock back to the time last set. A
// countdown stops at zero. A timer comes back from the saved scenes at its value
// when they were saved, running again if it ran then.
OBS_OP(const wchar_t*, AddTimerSource, (const stTimerInfo* info))
OBS_OP(int, GetTimerSource, (const wchar_t* name, stTimerInfo* info))  // < 0: failure
OBS_OP(int, UpdateTimerSource, (const wchar_t* name, const stTimerInfo* info))
OBS_OP(int, SetTimerTime, (const wchar_t* name, int milliseconds))
OBS_OP(int, SetTimerCountdown, (const wchar_t* name, bool countUp))
OBS_OP(int, SetTimerShowHour, (const wchar_t* name, bool on))
OBS_OP(int, SetTimerBold, (const wchar_t* name, bool on))
OBS_OP(int, SetTimerItalic, (const wchar_t* name, bool on))
OBS_OP(int, SetTimerUnderline, (const wchar_t* name, bool on))
OBS_OP(int, SetTimerUseBackImage, (const wchar_t* name, bool on))
OBS_OP(int, SetTimerUseOutline, (const wchar_t* name, bool on))
OBS_OP(int, SetTimerFont, (const wchar_t* name, const wchar_t* face))
OBS_OP(int, SetTimerFontSize, (const wchar_t* name, int size))
OBS_OP(int, SetTimerColor, (const wchar_t* name, uint32_t color))
OBS_OP(int, SetTimerOutlineColor, (const wchar_t* name, uint32_t color))
OBS_OP(int, SetTimerOpacity, (const wchar_t* name, int opacity))
OBS_OP(int, SetTimerOutlineSize, (const wchar_t* name, int size))
OBS_OP(int, SetTimerOutlineOpacity, (const wchar_t* name, int opacity))
OBS_OP(int, SetTimerBackImage, (const wchar_t* name, const wchar_t* path))
OBS_OP(int, StartTimer, (const wchar_t* name))
OBS_OP(int, PauseTimer, (const wchar_t* name))
OBS_OP(int, RefreshTimerSource, (const wchar_t* name))
OBS_OP(bool, IsTimerRunning, (const wchar_t* name))

// Media files, streams and play lists. States: 0 closed, 1 opening, 2 buffering,
// 3 playing, 4 paused, 5 stopping, 6 ended, 7 error, 8 every entry played.
OBS_OP(const wchar_t*, AddMediaSource, (const wchar_t* name, const stVideoListInfo* info))
OBS_OP(const wchar_t*, AddVlcMediaSource, (const stVideoListInfo* info))
OBS_OP(const wchar_t*, AddMediaListSource, (const stVideoListInfo* info))
OBS_OP(int, GetMediaSource, (const wchar_t* name, stVideoListInfo* info))
OBS_OP(int, GetMediaList, (const wchar_t* name, stVideoListInfo* info))
OBS_OP(int, UpdateMediaSource, (const wchar_t* name, const stVideoListInfo* info))
OBS_OP(int, UpdateMediaList, (const wchar_t* name, const stVideoListInfo* info))
OBS_OP(int, AddMediaListItem, (const wchar_t* listName, const wchar_t* url, const wchar_t* baseText))
OBS_OP(int, HasMediaStream, (const wchar_t* url))
OBS_OP(int, GetMediaLength, (const wchar_t* name))  // seconds
OBS_OP(int, GetMediaTime, (const wchar_t* name))  // seconds
OBS_OP(int, GetMediaState, (const wchar_t* name))
OBS_OP(int, PlayMedia, (const wchar_t* name))
OBS_OP(int, PauseMedia, (const wchar_t* name))
OBS_OP(int, SeekMedia, (const wchar_t* name, float fraction))
OBS_OP(int, RestartMedia, (const wchar_t* name))
OBS_OP(int, PlayNextMedia, (const wchar_t* name))

// Screen, window, region and game capture; text lists are buffers of kObsWindowTextChars.
OBS_OP(int, GetMonitorCount, ())
OBS_OP(const wchar_t*, AddMonitorSource, (int monitor))
OBS_OP(int, EnumCaptureWindows, (wchar_t** titles, wchar_t** classes, int* values, int* count))
OBS_OP(const wchar_t*, AddWindowSource, (const wchar_t* title, const wchar_t* windowClass, int value))
OBS_OP(int, GetWindowSource, (const wchar_t* name, wchar_t* title, wchar_t* windowClass, int reserved))
OBS_OP(int, UpdateWindowSource, (const wchar_t* name, const wchar_t* title, const wchar_t* windowClass, int value))
OBS_OP(const wchar_t*, AddRegionSource, (int x, int y, int width, int height))
OBS_OP(int, EnumGames, (wchar_t** first, wchar_t** second, wchar_t** third, int* count))
OBS_OP(const wchar_t*, AddGameSource, (const wchar_t* first, const wchar_t* second, const wchar_t* third, int reserved))

// Cameras (name, path, size, colour key, picture values, border) and their sound.
OBS_OP(int, EnumVideoDevices, (wchar_t** names, wchar_t** paths, int* count))
// *count: the table's entries (below 1: kObsEnumEntries); comes back as the number written.
OBS_OP(int, EnumVideoFormats, (const wchar_t* device, const wchar_t* path, stVideoFormat* formats, int* count))
OBS_OP(const wchar_t*, AddCameraSource, (const wchar_t* device, const wchar_t* path, int width, int height, bool keyOn, uint32_t keyColor, int similarity, int blend, int spill, float gamma, int opacity, bool flipH, bool flipV, bool border, const wchar_t* borderPicture, int borderLeft, int borderTop))
OBS_OP(int, GetCameraSource, (const wchar_t* name, wchar_t* device, wchar_t* path, int* width, int* height, bool* keyOn, uint32_t* keyColor, int* similarity, int* blend, int* spill, float* gamma, int* opacity, bool* flipH, bool* flipV, bool* border, int* borderLeft, int* borderTop, wchar_t* borderPicture))
OBS_OP(int, UpdateCameraSource, (const wchar_t* name, const wchar_t* device, const wchar_t* path, int width, int height, bool keyOn, uint32_t keyColor, int similarity, int blend, int spill, float gamma, int opacity, bool flipH, bool flipV, bool border, const wchar_t* borderPicture, int borderLeft, int borderTop))
// The picture controls (brightness, contrast, ...) of the camera source of that device
// path, as the device reports them: ShowVideoDeviceProperties shows them in a window
// of their own (1), GetVideoDeviceControlCount only counts them; both -1 when no
// camera source has that path, and Show also when the device reports none.
OBS_OP(int, ShowVideoDeviceProperties, (const wchar_t* device, const wchar_t* path, HWND owner))
OBS_OP(int, GetVideoDeviceControlCount, (const wchar_t* device, const wchar_t* path))
OBS_OP(int, EnumAudioCaptureDevices, (wchar_t** names, wchar_t** ids, int* count))
OBS_OP(int, GetCameraAudio, (const wchar_t* name, wchar_t* device, wchar_t* id, int* output, float* volume, int* reserved, bool* reserved2))
// output: 1 into the stream, 2 to the desktop, 0 neither; a null device switches the sound off.
OBS_OP(int, SetCameraAudio, (const wchar_t* name, const wchar_t* device, const wchar_t* id, int output, float volume, int reserved, bool reserved2))

// Web pages of http, https and file addresses ("example.com" reads as http, a path
// as file), rendered at width x height (below 1: 800 x 600; sides above 4096 are
// cut); GetBrowserSource writes {"Url", "Width", "Height"} as JSON text. Pages never
// open windows, play sound or reach the program.
OBS_OP(const wchar_t*, AddBrowserSource, (const wchar_t* url, int width, int height, int reserved))
OBS_OP(int, GetBrowserSource, (const wchar_t* name, wchar_t* json, int capacity = kObsBrowserJsonChars))
OBS_OP(int, UpdateBrowserSource, (const wchar_t* name, const wchar_t* url, int width, int height))

// Drawing on the picture: a layer over the canvas, whatever scene is current.
// InitDraw sets the eraser's width and readies the layer; between BeginDraw and
// EndDraw the left button in the preview pane draws with the chosen tool, colour
// (0xAARRGGBB, red at first) and pen size (1 to 100, 2 at first). EndDraw takes the
// strokes away.
OBS_OP(int, InitDraw, (int size))
OBS_OP(int, BeginDraw, ())
OBS_OP(int, EndDraw, ())
OBS_OP(int, SelectDrawLine, ())
OBS_OP(int, SelectDrawPen, ())
OBS_OP(int, SelectDrawEraser, ())
OBS_OP(int, SetDrawColor, (uint32_t color))
OBS_OP(uint32_t, GetDrawColor, ())
OBS_OP(int, SetDrawSize, (int size))
OBS_OP(int, GetDrawSize, ())
OBS_OP(int, ClearDrawing, ())
