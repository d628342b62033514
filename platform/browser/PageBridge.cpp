#include "private/PageBridge.h"
#include "private/BrowserImpl.h"
#include "win32/LogSink.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <cmath>
#include <limits>

namespace {

const char* const kChannelObject = "kavroBridge";
// The events between the page's world and the bridge's: a call, the bridge's port
// (a node of its own, out of the document) and the page world's request for it.
const char* const kCallEvent = "kavro-page-call";
const char* const kPortEvent = "kavro-bridge-port";
const char* const kAskPortEvent = "kavro-bridge-ask-port";
// The channel, its transport and the count of waiting calls live in a world of their
// own: the page's scripts reach nothing there, neither the transport's answers (a
// page answering its own calls would free every waiting one) nor the builtins the
// channel's script uses at each message.
constexpr int kBridgeWorld = QWebEngineScript::UserWorld;

// In the page's world: the function, which hands its arguments over as one text in a
// DOM event on the bridge's port (texts alone cross between worlds). The port is a
// node outside the document, so that document.open(), which drops the listeners of
// the document and the window, leaves the bridge working. Either script may run first:
// the bridge offers its port as it starts and again when asked. Only strings and
// numbers cross; other values keep their place as null, so indexes stay those of the
// call. While the port is hidden (the bridge has all the calls that may wait) calls
// are dropped here at once and counted, and a call whose texts are longer than a call
// may be goes as a note of its drop alone (a null in place of its arguments), which
// keeps a page calling in a loop from spending its renderer's time on events and
// copies. Whatever the page does to any of this, it can only make calls, which the
// bridge bounds.
const char* const kPageScript = R"JS(
(function () {
  var port = null, dropped = 0;
  function take(event) {
    if (port || !event.relatedTarget) return;
    port = event.relatedTarget;
    document.removeEventListener('%4', take, true);
  }
  document.addEventListener('%4', take, true);
  document.dispatchEvent(new Event('%5'));
  var external = {};
  external.%1 = function () {
    if (!port) return 0;
    if (port.hidden) { ++dropped; return 0; }
    var args = [], chars = 0;
    for (var i = 0; i < arguments.length; ++i) {
      var a = arguments[i];
      if (typeof a === 'string') chars += a.length;
      args.push(typeof a === 'string' || typeof a === 'number' ? a : null);
    }
    var detail = JSON.stringify([chars > %6 ? null : args, dropped]);
    port.dispatchEvent(new CustomEvent('%2', { detail: detail }));
    dropped = 0;
    return 0;
  };
  Object.defineProperty(window, '%3', { value: external, writable: true, configurable: true });
})();
)JS";

// In the bridge's world. Calls made before the channel is up wait in a queue. At most
// %2 calls, of %6 characters together, wait for the program at a time (queued or sent
// and not yet answered); the page's further calls are dropped and counted, and whether
// there were any goes with the next call sent: a page calling in a loop would otherwise
// queue messages in the program without bound, faster than its UI thread takes them.
// A call longer than %7 characters (its text as it came, measured before it is read)
// is dropped, and the program told once a document. The port is hidden while no call
// may be added. The page can reach the port and send there itself: every bound is
// kept here, where the page reaches nothing.
const char* const kBridgeScript = R"JS(
  var bridge = null, pending = [], waiting = 0, waitingChars = 0, dropped = 0, tooLong = false, saidTooLong = false;
  var port = document.createElement('span');
  function count(calls, chars) {
    waiting += calls;
    waitingChars += chars;
    port.hidden = waiting >= %2 || waitingChars >= %6;
  }
  function send(call) { bridge.call(call[0], call[1], function () { count(-1, -call[2]); }); }
  function sayTooLong() {
    if (!tooLong || saidTooLong || !bridge) return;
    saidTooLong = true;
    bridge.droppedTooLong();
  }
  if (typeof qt !== 'undefined' && qt.webChannelTransport) {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.%1;
      pending.forEach(send);
      pending = [];
      sayTooLong();
    });
  }
  port.addEventListener('%3', function (event) {
    var detail = event.detail, message = null;
    if (typeof detail !== 'string') return;
    if (detail.length > %7) { tooLong = true; sayTooLong(); return; }
    try { message = JSON.parse(detail); } catch (e) {}
    if (!Array.isArray(message)) return;
    if (message[1] > 0) ++dropped;
    if (message[0] === null) { tooLong = true; sayTooLong(); return; }
    if (!Array.isArray(message[0])) return;
    if (waiting >= %2 || waitingChars + detail.length > %6) { ++dropped; return; }
    count(1, detail.length);
    var args = message[0].map(function (a) { return typeof a === 'string' || typeof a === 'number' ? a : null; });
    var call = [args, dropped, detail.length];
    dropped = 0;
    if (bridge) send(call); else pending.push(call);
  });
  function offer() { document.dispatchEvent(new FocusEvent('%4', { relatedTarget: port })); }
  document.addEventListener('%5', offer, true);
  offer();
)JS";

QString PageSource()
{
    return QString::fromUtf8(kPageScript)
        .arg(QString::fromWCharArray(kCefBridgeFunction), kCallEvent, QString::fromWCharArray(kCefBridgeObject),
             kPortEvent, kAskPortEvent, QString::number(kPageBridgeCallChars));
}

QString BridgeSource()
{
    static QString source;
    if (source.isEmpty()) {
        QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (!channel.open(QIODevice::ReadOnly)) {
            LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"web channel script missing: page calls cannot arrive");
            return QString();
        }
        // One function scope keeps QWebChannel and the queue out of the world's globals.
        source = "(function () {\n" + QString::fromUtf8(channel.readAll()) + "\n" +
                 QString::fromUtf8(kBridgeScript)
                     .arg(kChannelObject, QString::number(kPageBridgeWaitingCalls), kCallEvent, kPortEvent,
                          kAskPortEvent, QString::number(kPageBridgeWaitingChars),
                          QString::number(kPageBridgeCallChars)) +
                 "})();";
    }
    return source;
}

// At document creation, main frame only: sub-frames get no bridge.
void AddScript(CWebPage* page, const char* name, const QString& source, int world)
{
    QWebEngineScript script;
    script.setName(QString::fromLatin1(name));
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId((quint32)world);
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);
}

bool ToInt32(const QVariant& value, int* result)
{
    bool ok = false;
    double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number) || std::trunc(number) != number) return false;
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) return false;
    *result = (int)number;
    return true;
}

} // namespace

CefRefPtr<CefProcessMessage> MakeBridgeMessage(const QVariantList& args)
{
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kCefBridgeFunction);
    CefRefPtr<CefListValue> list = message->GetArgumentList();
    list->SetSize((size_t)args.size());
    for (int i = 0; i < args.size(); ++i) {
        const QVariant& value = args[i];
        int number = 0;
        switch ((QMetaType::Type)value.type()) {
        case QMetaType::QString: list->SetString((size_t)i, value.toString().toStdWString()); break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            if (ToInt32(value, &number)) list->SetInt((size_t)i, number);
            break;
        default: break;   // stays NULL
        }
    }
    return message;
}

CPageBridge::CPageBridge(CWebPage* page) : QObject(page), m_pPage(page)
{
    QObject::connect(page, &QWebEnginePage::loadStarted, this, [this] {
        m_bSaidDrops = false;
        m_bSaidTooLong = false;
    });
}

void CPageBridge::call(const QVariantList& args, int droppedBefore)
{
    // Said once a document: a loop would say it with every call that goes through.
    if (droppedBefore > 0 && !m_bSaidDrops) {
        m_bSaidDrops = true;
        m_pPage->LogCausedLine(QStringLiteral("web page %1: its page calls come faster, or with more text, than "
                                              "the program takes them; the others are dropped")
                                   .arg(AddressForLog(m_pPage->url())));
    }
    if (std::shared_ptr<CBrowserImpl> browser = m_pPage->Browser())
        browser->DeliverPageCall(MakeBridgeMessage(args));
}

void CPageBridge::droppedTooLong()
{
    if (m_bSaidTooLong) return;
    m_bSaidTooLong = true;
    m_pPage->LogCausedLine(QStringLiteral("web page %1: a page call longer than %2 characters was dropped")
                               .arg(AddressForLog(m_pPage->url()), QString::number(kPageBridgeCallChars)));
}

void InstallPageBridge(CWebPage* page)
{
    QString source = BridgeSource();
    if (source.isEmpty()) return;
    AddScript(page, "kavro-page-bridge", source, kBridgeWorld);
    AddScript(page, "kavro-page-external", PageSource(), QWebEngineScript::MainWorld);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QString::fromLatin1(kChannelObject), new CPageBridge(page));
    page->setWebChannel(channel, kBridgeWorld);
}
