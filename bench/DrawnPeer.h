// The drawn-sources benchmark's layout and pictures, and the same content made of
// libobs' own sources: text (text_ft2_source; the clock and the plain text with their
// outlines, over an image and a colour source), image and slide-show sources, a
// scroll filter on the banner's text, in a scene of its own put on the output. Apart
// from the engine's headers, whose log names libobs' clash with.
#pragma once
#include <QColor>
#include <cstdint>
#include <string>
#include <vector>

const char kFace[] = "Noto Sans CJK SC";
const QColor kStripHead(220, 0, 0), kStripBody(200, 0, 200), kBannerA(0, 200, 0), kBannerB(0, 140, 0),
    kBoard(0, 0, 200), kPlainBack(0, 0, 160), kTimerBack(150, 60, 0);

// Where each source stands on the canvas, and what of it the picture must show.
struct stPlace {
    const char* what;
    int x0, y0, x1, y1;
    QColor colour;   // invalid: ink only
};
// A timer with an outline over its background picture, which sets its size.
const stPlace kTimer = {"timer", 40, 30, 600, 130, kTimerBack};
const stPlace kStrip = {"text strip", 40, 160, 900, 260, kStripBody};
const stPlace kBanner = {"banner", 40, 300, 840, 400, kBannerA};
const stPlace kBannerText = {"banner text", 140, 320, 740, 380, QColor()};
const stPlace kBoardPlace = {"score board", 40, 460, 640, 580, kBoard};
const stPlace kBoardText = {"score items", 50, 480, 630, 560, QColor()};
// A plain text with a background over its area and an outline.
const stPlace kPlain = {"plain text", 680, 30, 1240, 130, kPlainBack};

// The pictures both runs draw.
struct stAssets {
    std::string folder;
    std::wstring head, body, rear, board, timerBack;
    std::string frames;   // the banner's 10 frames, 800 x 100
    std::vector<std::string> frameFiles;
};

// Frames libobs drew since it started, and those it drew late.
uint32_t PeerLaggedFrames();
uint32_t PeerTotalFrames();

class CDrawnPeer {
public:
    CDrawnPeer() = default;
    CDrawnPeer(const CDrawnPeer&) = delete;
    CDrawnPeer& operator=(const CDrawnPeer&) = delete;
    ~CDrawnPeer();
    bool Build(const stAssets& assets);
    void Show(bool on);                // on libobs' output channel 0, or off it
    void SetClock(int seconds);        // the clock's text for that count of seconds

private:
    struct stPeer* m_pPeer = nullptr;
};
