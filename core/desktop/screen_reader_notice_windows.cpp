#include "core/desktop/screen_reader_notice.h"

#include <windows.h>

#include <oleauto.h>
#include <uiautomationcore.h>

namespace {

// UI Automation's calls are looked up at run time: MinGW has no import
// library for them, and UiaRaiseNotificationEvent, which came with Windows 10
// 1709, is not in its headers. Nothing is said where the system lacks them.
enum Kind { kActionCompleted = 2 };
enum Processing { kImportantMostRecent = 1 };
using HostProvider = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
using RaiseNotification = HRESULT(WINAPI*)(IRawElementProviderSimple*, int kind, int processing,
                                           BSTR text, BSTR activity);

struct Automation {
    HostProvider host_provider = nullptr;
    RaiseNotification raise_notification = nullptr;
};

template <typename Function>
Function look_up(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

const Automation& automation() {
    static const Automation found = [] {
        HMODULE core =
            ::LoadLibraryExW(L"uiautomationcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (core == nullptr) {
            return Automation();
        }
        return Automation{look_up<HostProvider>(core, "UiaHostProviderFromHwnd"),
                          look_up<RaiseNotification>(core, "UiaRaiseNotificationEvent")};
    }();
    return found;
}

}  // namespace

void notify_screen_reader(quintptr native_window, const QString& words) {
    const Automation& uia = automation();
    if (native_window == 0 || uia.host_provider == nullptr || uia.raise_notification == nullptr ||
        words.isEmpty()) {
        return;
    }
    IRawElementProviderSimple* provider = nullptr;
    if (FAILED(uia.host_provider(reinterpret_cast<HWND>(native_window), &provider)) ||
        provider == nullptr) {
        return;
    }
    BSTR text = ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(words.utf16()),
                                    static_cast<UINT>(words.size()));
    // One activity for every outcome: a new one replaces one still spoken.
    BSTR activity = ::SysAllocString(L"mp3-tag-editor-outcome");
    if (text != nullptr && activity != nullptr) {
        uia.raise_notification(provider, kActionCompleted, kImportantMostRecent, text, activity);
    }
    ::SysFreeString(activity);
    ::SysFreeString(text);
    provider->Release();
}
