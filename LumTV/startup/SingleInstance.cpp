/*
 * Gives CInstanceGuard its names and its ordered window list; RaiseRunningWindow builds a
 * temporary guard just to call RaiseWindow.
 */
#include "SingleInstance.h"

namespace {

std::vector<stInstanceWindow> KavroTVPlusWindows()
{
    return {
        {L"MainWnd", L"星澜助手"},
        {L"Login", L"星澜登录"},
        {L"WndSplash", L"星澜启动界面"},
    };
}

} // namespace

CSingleInstance::CSingleInstance() : CInstanceGuard(L"星澜助手锁", L"KavroTVPlus", KavroTVPlusWindows()) {}

bool RaiseRunningWindow()
{
    return CSingleInstance().RaiseWindow();
}
