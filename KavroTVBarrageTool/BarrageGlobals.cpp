#include "BarrageGlobals.h"

#include "SiteUrl.h"
#include "win32/Shell.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QSettings>
#include <QStringList>

Q_LOGGING_CATEGORY(lcBarrage, "kavro.barrage", QtInfoMsg)

DisplaySettings g_displaySettings;
QString g_strHost;
int g_nChatPort = 0;
QString g_strRoom;
QString g_strUser;
bool g_bStandAlone = false;
int g_nLoginState = 0;
LoginWnd* g_pLoginWnd = nullptr;
QMap<QString, QString> g_mapGiftPic;
QMap<QString, QString> g_mapGiftName;
QString g_strDataDir;

namespace {

const char* const kChatPath = "/socket.io/?EIO=4&transport=websocket&t=1481532198";

QString ArgumentFromEnvironment()
{
    return QString::fromLatin1(qgetenv(BARRAGE_ARG_ENV));
}

// The settings file lives in the data folder; should the folder not have been
// worked out yet, work it out rather than write beside the file-system root.
QString SettingsPath()
{
    if (g_strDataDir.isEmpty())
        g_strDataDir = ComputeDataDir();
    return g_strDataDir + "/config.ini";
}

DisplaySettings DefaultSettings()
{
    DisplaySettings settings;
    settings.transparent = 7;
    settings.color = QColor(255, 255, 255, 255);
    settings.fontSize = "12px";
    settings.shield = 1;
    return settings;
}

// The size goes into every line's markup, so only a whole number of pixels
// within the dialog's sizes is taken; anything else is the default.
QString ReadFontSize(const QString& stored)
{
    const int smallest = 12, largest = 20;
    QString digits = stored.endsWith("px") ? stored.chopped(2) : stored;
    bool ok = false;
    int pixels = digits.toInt(&ok, 10);
    if (!ok || digits.isEmpty() || !digits.at(0).isDigit() || pixels < smallest || pixels > largest)
        return DefaultSettings().fontSize;
    return QString::number(pixels) + "px";
}

} // namespace

bool IsStandAloneStart(int argc)
{
    return argc == 1 && ArgumentFromEnvironment().isEmpty();
}

void ParseCommandLine(int argc, char* argv[])
{
    QString text = argc > 1 && argv[1] != nullptr ? QString::fromLatin1(argv[1]) : ArgumentFromEnvironment();
    ParseArgumentText(text);
}

void ParseArgumentText(const QString& text)
{
    // "http://host:port": the second ":" field is "//host"; the port is the main
    // program's, read by the one rule both programs share.
    QString server = text.section('|', 0, 0);
    g_strHost = server.section(':', 1, 1).mid(2);
    g_nChatPort = g_strHost.isEmpty() ? 0 : RoomEventPort(server.toStdString());
    g_strRoom = text.section('|', 1, 1);
    g_strUser = text.section('|', 2, 2);
}

QUrl MakeChatUrl(const QString& host, int port)
{
    if (port <= 0) port = kRoomEventPort;
    bool ok = false;
    int fromEnvironment = qEnvironmentVariable(BARRAGE_CHAT_PORT_ENV).toInt(&ok);
    if (ok && fromEnvironment > 0 && fromEnvironment < 65536)
        port = fromEnvironment;
    return QUrl("ws://" + host + ":" + QString::number(port) + kChatPath);
}

QString DefaultChatHost()
{
    return QString::fromStdString(GetChatHost());
}

QString ComputeDataDir()
{
    std::wstring folder = GetDataFolder();
    if (folder.empty())
        return QDir::tempPath() + "/TALVERN/KavroTVBarTool";
    return QString::fromStdWString(folder) + "/KavroTVBarTool";
}

void LoadDisplaySettings(DisplaySettings& settings)
{
    QString path = SettingsPath();
    if (!QFileInfo::exists(path)) {
        DisplaySettings defaults = DefaultSettings();
        SaveDisplaySettings(defaults);
        g_displaySettings = defaults;
    }
    QSettings file(path, QSettings::IniFormat);
    settings.transparent = file.value("/settings/transparent").toInt();
    // An unquoted "12,34" comes back as a list: join it to read it as written.
    QString colour = file.value("/settings/color").toStringList().join(',');
    settings.fontSize = ReadFontSize(file.value("/settings/fontsize").toString());
    settings.shield = file.value("/settings/shield").toInt();
    QStringList fields = colour.split(',');
    settings.color = QColor(fields.value(0).toInt(nullptr, 10), fields.value(1).toInt(nullptr, 10),
                            fields.value(2).toInt(nullptr, 10), 255);
}

void SaveDisplaySettings(DisplaySettings settings)
{
    QString colour = QString("%1,%2,%3,255")
                         .arg(settings.color.red())
                         .arg(settings.color.green())
                         .arg(settings.color.blue());
    QString path = SettingsPath();
    EnsureDir(QFileInfo(path).absolutePath());
    QSettings file(path, QSettings::IniFormat);
    file.setValue("/settings/transparent", QString::number(settings.transparent));
    file.setValue("/settings/color", colour);
    file.setValue("/settings/fontsize", settings.fontSize);
    file.setValue("/settings/shield", QString::number(settings.shield));
}

bool EnsureDir(const QString& path)
{
    QDir dir(path);
    return dir.exists() || dir.mkpath(".");
}

bool IsFile(const QString& path)
{
    return QFileInfo(path).isFile();
}

void InitBarrageResources()
{
    Q_INIT_RESOURCE(barrage);
}

void InstallFontSubstitutes()
{
    // The forms name the Windows fonts; the CJK font that Debian ships stands in.
    const char* const cjk = "Noto Sans CJK SC";
    QFont::insertSubstitution(QString::fromUtf8("微软雅黑"), cjk);
    QFont::insertSubstitution("Microsoft YaHei", cjk);
    QFont::insertSubstitution("Aharoni", cjk);
}
