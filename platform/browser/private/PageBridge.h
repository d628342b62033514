// The page-to-program bridge: window.external.JavaScriptCallCpp in a page's main
// frame, carried over a web channel to the page's browser (private).
#pragma once
#include "CefTypes.h"

#include <QObject>
#include <QVariantList>

class CWebPage;

// Gives the page the bridge script (main frame, main world, at document creation)
// and the channel object that receives its calls.
void InstallPageBridge(CWebPage* page);

// The calls of a page that may wait for the program at a time (queued or sent and
// not yet answered); the page's further calls are dropped. Enough for every call a
// real page makes at once.
constexpr int kPageBridgeWaitingCalls = 16;
// The characters of one call (its arguments as the bridge's JSON text) and of all the
// calls waiting together: a call longer, or one that does not fit beside those
// waiting, is dropped in the page's renderer. The site's pages send a few hundred
// characters a call; the longest text a window takes (a library page's, 10239 bytes)
// needs at most twice as many characters quoted.
constexpr int kPageBridgeCallChars = 64 * 1024;
constexpr int kPageBridgeWaitingChars = 256 * 1024;

// The process message of one call: strings stay strings, integers that fit 32 bits
// become integers, anything else keeps its place as NULL.
CefRefPtr<CefProcessMessage> MakeBridgeMessage(const QVariantList& args);

class CPageBridge : public QObject {
    Q_OBJECT
public:
    explicit CPageBridge(CWebPage* page);
    // droppedBefore: more than 0 when calls of the page were dropped since the last
    // one sent (it had too many waiting for the program).
    Q_INVOKABLE void call(const QVariantList& args, int droppedBefore);
    // A call of the page was longer than kPageBridgeCallChars and dropped.
    Q_INVOKABLE void droppedTooLong();

private:
    CWebPage* m_pPage;
    bool m_bSaidDrops = false;     // for the page's current document
    bool m_bSaidTooLong = false;   // likewise
};
