// Program-wide state of the barrage tool, its data folder and its display
// settings file. Everything here is used on the one GUI thread, without locks.
#pragma once
#include "BarrageArgument.h"

#include <QColor>
#include <QLoggingCategory>
#include <QMap>
#include <QString>
#include <QUrl>

class LoginWnd;

// The tool's debug output (frames, positions); off unless QT_LOGGING_RULES
// enables "kavro.barrage.debug", as a debugger's output window would be.
Q_DECLARE_LOGGING_CATEGORY(lcBarrage)

// The look of the barrage window and the entry-notice filter.
struct DisplaySettings {
    int transparent = 0;   // opacity in tenths; 2..9 apply, anything else is opaque
    QColor color;          // message text colour, alpha always 255
    QString fontSize;      // "12px", "14px", "16px" or "20px"
    int shield = 0;        // 1: hide anonymous visitors, 2: hide ordinary viewers
};

extern DisplaySettings g_displaySettings;
extern QString g_strHost;    // chat server host (started mode)
extern int g_nChatPort;       // its port from the argument (started mode; 0: none usable)
extern QString g_strRoom;    // room number text (started mode)
extern QString g_strUser;    // login token; empty stand-alone
extern bool g_bStandAlone;
extern int g_nLoginState;    // 0 none, 1 login pending, 2 logged in
extern LoginWnd* g_pLoginWnd;
extern QMap<QString, QString> g_mapGiftPic;    // gift id -> picture name
extern QMap<QString, QString> g_mapGiftName;   // gift id -> display name
extern QString g_strDataDir;                   // ".../TALVERN/KavroTVBarTool", no trailing "/"

// The main program hands over "http://host:port|room|token" (BarrageArgument.h).
// Tests only: the chat server's port in place of any other.
#define BARRAGE_CHAT_PORT_ENV "KAVRO_CHAT_PORT"

// True when neither an argument nor the environment variable names a room.
bool IsStandAloneStart(int argc);
void ParseCommandLine(int argc, char* argv[]);
// Parses one argument text into g_strHost, g_nChatPort, g_strRoom and g_strUser.
void ParseArgumentText(const QString& text);

// The room-event service address: "ws://" + host + ":" + port (the room-event
// service's own when 0) + the socket.io path.
QUrl MakeChatUrl(const QString& host, int port = 0);
// The default chat server of stand-alone mode (the site configuration's chat host).
QString DefaultChatHost();

// The data folder under the user's application-data folder; does not create it.
QString ComputeDataDir();
void LoadDisplaySettings(DisplaySettings& settings);
void SaveDisplaySettings(DisplaySettings settings);
bool EnsureDir(const QString& path);
bool IsFile(const QString& path);

// Compiled-in pictures and the font names the forms use; call once after the
// application object exists.
void InitBarrageResources();
void InstallFontSubstitutes();
