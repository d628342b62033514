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
const char* const kBridgeScript = R"JS(
  var bridge = null, pending = [];
  if (typeof qt !== 'undefined' && qt.webChannelTransport) {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.%1;
      pending.forEach(function (args) { bridge.call(args); });
      pending = [];
    });
  }
  var external = {};
  external.%2 = function () {
    var args = [];
    for (var i = 0; i < arguments.length; ++i) {
      var a = arguments[i];
      args.push(typeof a === 'string' || typeof a === 'number' ? a : null);
    }
    if (bridge) bridge.call(args); else pending.push(args);
    return 0;
  };
  Object.defineProperty(window, '%3', { value: external, writable: true, configurable: true });
)JS";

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
                          QString::fromWCharArray(kCefBridgeObject)) +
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

CPageBridge::CPageBridge(CWebPage* page) : QObject(page), m_pPage(page) {}

void CPageBridge::call(const QVariantList& args)
{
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
