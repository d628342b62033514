// The composed picture drawn into the preview pane, scaled to fit and centred.
#pragma once
#include <atomic>
#include <cstdint>
#include <obs.hpp>

class CPreview {
public:
    CPreview() = default;
    ~CPreview();
    CPreview(const CPreview&) = delete;
    CPreview& operator=(const CPreview&) = delete;

    // window: the pane's X window id. False when libobs cannot draw there.
    bool Create(uint64_t window);
    void Destroy();
    // Whether the pane is seen: libobs draws into it only then.
    void SetShown(bool shown);
    // The pane's size in its X window's pixels, from the pane's own resizes.
    void SetPaneSize(int width, int height);
    // A point of the pane to canvas coordinates (the identity without a preview).
    void PaneToCanvas(int x, int y, int canvasWidth, int canvasHeight, float* cx, float* cy) const;

private:
    static void Draw(void* self, uint32_t width, uint32_t height);

    OBSDisplay m_pDisplay;
    std::atomic<uint32_t> m_paneWidth{0};
    std::atomic<uint32_t> m_paneHeight{0};
};

// Where a canvas of cw x ch lands in a pane of pw x ph: scaled to fit, centred.
void FitCanvas(uint32_t cw, uint32_t ch, uint32_t pw, uint32_t ph, int* x, int* y, int* w, int* h);
