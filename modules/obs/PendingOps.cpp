// Operations of the parts that come with the media, capture, camera, sound,
// publishing, recording and drawn source kinds. Until those parts are in, each
// answers with its failure value and leaves outputs zeroed.
#include "ObsCore.h"

namespace {

// The failure value of the Add operations here. It goes through ReturnName as a real name does in
// AddImageSource, so callers get an empty text to test, not a null pointer.
const wchar_t* NoName() { return ReturnName(L""); }

} // namespace

int CObsCore::SetSmallVideo(const wchar_t*, bool) { return -1; }
// Answers 0 and not -1, so a caller that takes any nonzero value as yes reads it as no.
int CObsCore::IsSmallVideo(const wchar_t*) { return 0; }

// Standby picture.
int CObsCore::ApplyStandbyPicture(const wchar_t*) { return -1; }

// Text animator.
const wchar_t* CObsCore::AddTextAnimatorSource(const stTextInfo*, const stAnimInfo*, const wchar_t*, int) { return NoName(); }
// Writes to neither struct, so they hold whatever the caller put there; the -1 is the only answer.
int CObsCore::GetTextAnimatorSource(const wchar_t*, stTextInfo*, stAnimInfo*) { return -1; }
int CObsCore::UpdateTextAnimatorSource(const wchar_t*, const stTextInfo*, const stAnimInfo*, const wchar_t*) { return -1; }
// Fails for any name, so a caller cannot read the result as an animator that had already stopped.
int CObsCore::StopTextAnimator(const wchar_t*) { return -1; }

// Text with background.
const wchar_t* CObsCore::AddTextBackSource(const stTextInfo*, const wchar_t*, int) { return NoName(); }
// As with the animator's getter, the struct is not touched; the return value must be tested before
// its fields are read.
int CObsCore::GetTextBackSource(const wchar_t*, stTextInfo*) { return -1; }
int CObsCore::UpdateTextBackSource(const wchar_t*, const stTextInfo*) { return -1; }
int CObsCore::RefreshTextBackSource(const wchar_t*) { return -1; }
int CObsCore::SetTextBackPictures(const wchar_t*, int, const wchar_t*, const wchar_t*, const wchar_t*) { return -1; }
// From here to the outline's opacity each setter ignores both the name and the value: an unknown
// source, a value out of range and a proper call all give the same -1.
int CObsCore::SetTextBackContent(const wchar_t*, const wchar_t*, const wchar_t*) { return -1; }
int CObsCore::SetTextBackFont(const wchar_t*, const wchar_t*) { return -1; }
int CObsCore::SetTextBackSize(const wchar_t*, int) { return -1; }
int CObsCore::SetTextBackColor(const wchar_t*, uint32_t) { return -1; }
int CObsCore::SetTextBackOpacity(const wchar_t*, int) { return -1; }
int CObsCore::SetTextBackBold(const wchar_t*, bool) { return -1; }
int CObsCore::SetTextBackItalic(const wchar_t*, bool) { return -1; }
int CObsCore::SetTextBackUnderline(const wchar_t*, bool) { return -1; }
int CObsCore::SetTextBackUseOutline(const wchar_t*, bool) { return -1; }
int CObsCore::SetTextBackOutlineColor(const wchar_t*, uint32_t) { return -1; }
int CObsCore::SetTextBackOutlineSize(const wchar_t*, int) { return -1; }
int CObsCore::SetTextBackOutlineOpacity(const wchar_t*, int) { return -1; }

// Score board.
const wchar_t* CObsCore::AddTextScoreSource(const stTextScoreInfo*) { return NoName(); }
// The struct is left as it was passed, so a caller that reads, changes and writes back must stop
// at this -1.
int CObsCore::GetTextScoreSource(const wchar_t*, stTextScoreInfo*) { return -1; }
int CObsCore::UpdateTextScoreSource(const wchar_t*, const stTextScoreInfo*) { return -1; }

// Timer.
const wchar_t* CObsCore::AddTimerSource(const stTimerInfo*) { return NoName(); }
int CObsCore::GetTimerSource(const wchar_t*, stTimerInfo*) { return -1; }
int CObsCore::UpdateTimerSource(const wchar_t*, const stTimerInfo*) { return -1; }
// The timer's setters keep nothing, so a time or look set here cannot be read back through
// GetTimerSource.
int CObsCore::SetTimerTime(const wchar_t*, int) { return -1; }
int CObsCore::SetTimerCountdown(const wchar_t*, bool) { return -1; }
int CObsCore::SetTimerShowHour(const wchar_t*, bool) { return -1; }
int CObsCore::SetTimerBold(const wchar_t*, bool) { return -1; }
int CObsCore::SetTimerItalic(const wchar_t*, bool) { return -1; }
int CObsCore::SetTimerUnderline(const wchar_t*, bool) { return -1; }
int CObsCore::SetTimerUseBackImage(const wchar_t*, bool) { return -1; }
int CObsCore::SetTimerUseOutline(const wchar_t*, bool) { return -1; }
int CObsCore::SetTimerFont(const wchar_t*, const wchar_t*) { return -1; }
int CObsCore::SetTimerFontSize(const wchar_t*, int) { return -1; }
int CObsCore::SetTimerColor(const wchar_t*, uint32_t) { return -1; }
int CObsCore::SetTimerOutlineColor(const wchar_t*, uint32_t) { return -1; }
int CObsCore::SetTimerOpacity(const wchar_t*, int) { return -1; }
int CObsCore::SetTimerOutlineSize(const wchar_t*, int) { return -1; }
int CObsCore::SetTimerOutlineOpacity(const wchar_t*, int) { return -1; }
int CObsCore::SetTimerBackImage(const wchar_t*, const wchar_t*) { return -1; }
// Start, pause and refresh all fail, which agrees with IsTimerRunning: after a failed start no
// timer is reported as running.
int CObsCore::StartTimer(const wchar_t*) { return -1; }
int CObsCore::PauseTimer(const wchar_t*) { return -1; }
int CObsCore::RefreshTimerSource(const wchar_t*) { return -1; }
// A bool has no separate failure value, so false covers both a stopped timer and a name that is
// not known.
bool CObsCore::IsTimerRunning(const wchar_t*) { return false; }

// Cameras.
int CObsCore::ShowVideoDeviceProperties(const wchar_t*, const wchar_t*, HWND) { return -1; }

// Browser pages.
const wchar_t* CObsCore::AddBrowserSource(const wchar_t*, int, int, int) { return NoName(); }
// The getter here that does act on its output: the caller's buffer goes to ObsCopyText with no
// text before the failure is returned.
int CObsCore::GetBrowserSource(const wchar_t*, wchar_t* json, int capacity) { ObsCopyText(json, capacity, nullptr); return -1; }
int CObsCore::UpdateBrowserSource(const wchar_t*, const wchar_t*, int, int) { return -1; }

// Drawing.
int CObsCore::InitDraw(int) { return -1; }
// Drawing keeps no state between calls, so the order of begin, select, set and end makes no
// difference to the answers.
int CObsCore::BeginDraw() { return -1; }
int CObsCore::EndDraw() { return -1; }
int CObsCore::SelectDrawLine() { return -1; }
int CObsCore::SelectDrawPen() { return -1; }
int CObsCore::SelectDrawEraser() { return -1; }
int CObsCore::SetDrawColor(uint32_t) { return -1; }
// The result is unsigned: -1 would come out as 0xFFFFFFFF, which reads as a colour with every bit
// set, so failure is 0.
uint32_t CObsCore::GetDrawColor() { return 0; }
int CObsCore::SetDrawSize(int) { return -1; }
// Signed, so failure can be -1, which no real size equals. A size of 8 passed to SetDrawSize is
// not kept, and this still answers -1.
int CObsCore::GetDrawSize() { return -1; }
int CObsCore::ClearDrawing() { return -1; }
