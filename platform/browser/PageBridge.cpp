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

// Calls made before the channel is up wait in a queue. Only strings and numbers
// cross; other values keep their place as null, so indexes stay those of the call.
// At most %4 calls wait for the program at a time (queued or sent and not yet
// answered); the page's further calls are dropped and counted, and the count goes
// with the next call sent: a page calling in a loop would otherwise queue messages
// in the program without bound, faster than its UI thread takes them. The page gets
// the transport's answers but not its send, so no call bypasses the bound.
const char* const kBridgeScript = R"JS(
  var bridge = null, pending = [], waiting = 0, dropped = 0;
  var transport = typeof qt !== 'undefined' && qt.webChannelTransport;
  if (transport) {
    var relay = { send: function (message) { transport.send(message); }, onmessage: null };
    var answer = function (message) { if (relay.onmessage) relay.onmessage(message); };
    transport.onmessage = answer;
    Object.defineProperty(window, 'qt', { value: { webChannelTransport: { onmessage: answer } },
                                          writable: true, configurable: true });
    new QWebChannel(relay, function (channel) {
      bridge = channel.objects.%1;
      pending.forEach(send);
      pending = [];
    });
  }
  function send(call) { bridge.call(call[0], call[1], function () { --waiting; }); }
  var external = {};
  external.%2 = function () {
    if (waiting >= %4) { ++dropped; return 0; }
    var args = [];
    for (var i = 0; i < arguments.length; ++i) {
      var a = arguments[i];
      args.push(typeof a === 'string' || typeof a === 'number' ? a : null);
    }
    ++waiting;
    var call = [args, dropped];
    dropped = 0;
    if (bridge) send(call); else pending.push(call);
    return 0;
  };
  Object.defineProperty(window, '%3', { value: external, writable: true, configurable: true });
)JS";
// Enough for every call a real page makes at once.
constexpr int kWaitingCalls = 16;

QString BridgeSource()
{
    static QString source;
    if (source.isEmpty()) {
        QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (!channel.open(QIODevice::ReadOnly)) {
            LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"web channel script missing: page calls cannot arrive");
            return QString();
        }
        // One function scope keeps QWebChannel and the queue out of the page's globals.
        source = "(function () {\n" + QString::fromUtf8(channel.readAll()) + "\n" +
                 QString::fromUtf8(kBridgeScript)
                     .arg(kChannelObject, QString::fromWCharArray(kCefBridgeFunction),
                          QString::fromWCharArray(kCefBridgeObject), QString::number(kWaitingCalls)) +
                 "})();";
    }
    return source;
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
    QObject::connect(page, &QWebEnginePage::loadStarted, this, [this] { m_bSaidDrops = false; });
}

void CPageBridge::call(const QVariantList& args, int droppedBefore)
{
    // Said once a document: a loop would say it with every call that goes through.
    if (droppedBefore > 0 && !m_bSaidDrops) {
        m_bSaidDrops = true;
        m_pPage->LogCausedLine(QStringLiteral("web page %1: its page calls come faster than the program takes them; "
                                              "the others are dropped")
                                   .arg(AddressForLog(m_pPage->url())));
    }
    if (std::shared_ptr<CBrowserImpl> browser = m_pPage->Browser())
        browser->DeliverPageCall(MakeBridgeMessage(args));
}

void InstallPageBridge(CWebPage* page)
{
    QString source = BridgeSource();
    if (source.isEmpty()) return;
    QWebEngineScript script;
    script.setName(QStringLiteral("kavro-page-bridge"));
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);
    auto* channel = new QWebChannel(page);
    channel->registerObject(QString::fromLatin1(kChannelObject), new CPageBridge(page));
    page->setWebChannel(channel, QWebEngineScript::MainWorld);
}
