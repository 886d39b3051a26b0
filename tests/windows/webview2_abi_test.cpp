// Our WebView2 declarations against the facts of the release SDK: every interface's ID and every
// declared method's vtable slot. A slot counts IUnknown's three methods (QueryInterface is 0).
//
// Where the facts come from (each taken from two of them where they overlap):
//   [H] WebView2.h of a 1.0.x release SDK, as copies of it in public repositories hold it (MIDL output;
//       the C++ declaration order is the vtable order).
//   [S] A script binding that calls through the vtable by number and lists each slot with its method
//       (Environment, Controller, ICoreWebView2, Settings, NavigationStartingEventArgs,
//       WebMessageReceivedEventArgs).
//   [P] A Pascal translation listing the release interface IDs as constants.
//   [C] Hand-written C++ declarations in other programs (NewWindowRequestedEventArgs, Controller2, the
//       completion handlers, Settings to Settings3), which agree with [H]; for Settings and Settings3 also
//       C# bindings that number their slots.
//   [G] Go declarations whose vtable structs list every method in order, each numbered version
//       embedding its base's (ICoreWebView2 to _13, Controller3 and 4, Settings4, Profile,
//       DownloadStartingEventArgs, EnvironmentOptions and EnvironmentOptions8).
//   [R] Microsoft's WebView2 reference (names, signatures, bases, which release brought each) and the
//       Rust binding's reference pages on docs.rs, whose traits list the methods in vtable order.
//   [A] Script bindings that list interface IDs as constants and call by slot: get_Profile at 105,
//       put_PreferredColorScheme at 9, put_AllowExternalDrop at 37, the Settings4 setters at 26 and 28.
//   [B] A BASIC translation listing the interface IDs as constants (the controller options).
//   For Environment2 to Environment10 and the controller options: the Pascal translation's interface
//   declarations, in vtable order with placeholders for the methods it does not use ([P]), and the Rust
//   binding's traits ([R]); the IDs from [P] with [G], [A] or [B].
//   Event handlers and completion handlers have the one method Invoke, at slot 3 ([H], [C]).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "win32/webview2/webview2.hpp"

namespace {

// The Itanium C++ ABI, which mingw-w64's g++ follows: a pointer to a virtual member function holds
// one plus the method's byte offset in the vtable.
template <class T, class F>
std::size_t slot_of(F T::*method) {
    struct Representation {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    } r{};
    static_assert(sizeof method == sizeof r);
    std::memcpy(&r, &method, sizeof r);
    EXPECT_EQ(r.pointer & 1u, 1u) << "not a virtual method";
    return (r.pointer - 1) / sizeof(void*);
}

std::string iid_text(const GUID& g) {
    char text[40];
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                  g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

struct Interface {
    const char* name;
    std::string declared;
    const char* expected;
    const char* sources;
};

#define INTERFACE_ID(type, iid, sources)                                                                               \
    Interface { #type, iid_text(__uuidof(type)), iid, sources }

TEST(WebView2Abi, InterfaceIdsAreTheReleaseSdksOwn) {
    const std::vector<Interface> table = {
        INTERFACE_ID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, "4e8a3389-c9d8-4bd2-b6b5-124fee6cc14d",
                     "H P C"),
        INTERFACE_ID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, "6c4819f3-c9b7-4260-8127-c9f5bde7f68c",
                     "H P C"),
        INTERFACE_ID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                     "b99369f3-9b11-47b5-bc6f-8e7895fcea17", "H P"),
        INTERFACE_ID(ICoreWebView2NavigationStartingEventHandler, "9adbe429-f36d-432b-9ddc-f8881fbd76e3", "H P"),
        INTERFACE_ID(ICoreWebView2NewWindowRequestedEventHandler, "d4c185fe-c81c-4989-97af-2d3fa7ab5651", "H P C"),
        INTERFACE_ID(ICoreWebView2WebMessageReceivedEventHandler, "57213f19-00e6-49fa-8e07-898ea01ecbd2", "H C"),
        INTERFACE_ID(ICoreWebView2ProcessFailedEventHandler, "79e0aea4-990b-42d9-aa1d-0fcc2e5bc7f1", "H P"),
        INTERFACE_ID(ICoreWebView2ContentLoadingEventHandler, "364471e7-f2be-4910-bdba-d72077d51c4b", "H P"),
        INTERFACE_ID(ICoreWebView2NavigationCompletedEventHandler, "d33a35bf-1c49-4f98-93ab-006e0533fe1c", "H P C"),
        INTERFACE_ID(ICoreWebView2AcceleratorKeyPressedEventHandler, "b29c7e28-fa79-41a8-8e44-65811c76dcb2", "H C"),
        INTERFACE_ID(ICoreWebView2Environment, "b96d755e-0319-4e92-a296-23436f46a1fc", "H S P"),
        INTERFACE_ID(ICoreWebView2Environment10, "ee0eb9df-6f12-46ce-b53f-3f47b9c928e0", "P G"),
        INTERFACE_ID(ICoreWebView2ControllerOptions, "12aae616-8ccb-44ec-bcb3-eb1831881635", "P B"),
        INTERFACE_ID(ICoreWebView2ControllerOptions2, "06c991d8-9e7e-11ed-a8fc-0242ac120002", "P B"),
        INTERFACE_ID(ICoreWebView2ControllerOptions3, "b32b191a-8998-57ca-b7cb-e04617e4ce4a", "P A B"),
        INTERFACE_ID(ICoreWebView2Controller, "4d00c0d1-9434-4eb6-8078-8697a560334f", "H S P"),
        INTERFACE_ID(ICoreWebView2Controller2, "c979903e-d4ca-4228-92eb-47ee3fa96eab", "H P C"),
        INTERFACE_ID(ICoreWebView2, "76eceacb-0462-4d94-ac83-423a6793775e", "H S P"),
        INTERFACE_ID(ICoreWebView2NavigationStartingEventArgs, "5b495469-e119-438a-9b18-7604f25f2e49", "H S P"),
        INTERFACE_ID(ICoreWebView2NewWindowRequestedEventArgs, "34acb11c-fc37-4418-9132-f9c21d1eafb9", "H P C"),
        INTERFACE_ID(ICoreWebView2WebMessageReceivedEventArgs, "0f99a40c-e962-4207-9e92-e3d542eff849", "H S C"),
        INTERFACE_ID(ICoreWebView2ProcessFailedEventArgs, "8155a9a4-1474-4a86-8cae-151b0fa6b8ca", "H P"),
        INTERFACE_ID(ICoreWebView2ContentLoadingEventArgs, "0c8a1275-9b6b-4901-87ad-70df25bafa6e", "H P"),
        INTERFACE_ID(ICoreWebView2NavigationCompletedEventArgs, "30d68b7d-20d9-4752-a9ca-ec8448fbb5c1", "H P C"),
        INTERFACE_ID(ICoreWebView2AcceleratorKeyPressedEventArgs, "9f760f8a-fb79-42be-9990-7b56900fa9c7", "H P"),
        INTERFACE_ID(ICoreWebView2Settings, "e562e4f0-d7fa-43ac-8d71-c05150499f00", "H S"),
        INTERFACE_ID(ICoreWebView2Settings2, "ee9a0f68-f46c-4e32-ac23-ef8cac224d2a", "H C"),
        INTERFACE_ID(ICoreWebView2Settings3, "fdb5ab74-af33-4854-84f0-0a631deb5eba", "H S C"),
        INTERFACE_ID(ICoreWebView2Settings4, "cb56846c-4168-4d53-b04f-03b6d6796ff2", "P A"),
        INTERFACE_ID(ICoreWebView2Controller4, "97d418d5-a426-4e49-a151-e1a10f327d9e", "H P A"),
        INTERFACE_ID(ICoreWebView2_4, "20d02d59-6df2-42dc-bd06-f98a694b1302", "P A"),
        INTERFACE_ID(ICoreWebView2_13, "f75f09a8-667e-4983-88d6-c8773f315e84", "P A"),
        INTERFACE_ID(ICoreWebView2Profile, "79110ad3-cd5d-4373-8bc3-c60658f17a5f", "P A"),
        INTERFACE_ID(ICoreWebView2DownloadStartingEventHandler, "efedc989-c396-41ca-83f7-07f845a55724", "P A"),
        INTERFACE_ID(ICoreWebView2DownloadStartingEventArgs, "e99bbe21-43e9-4544-a732-282764eafa60", "P A"),
        INTERFACE_ID(ICoreWebView2EnvironmentOptions, "2fde08a8-1e9a-4766-8c05-95a9ceb9d1c5", "P A"),
        INTERFACE_ID(ICoreWebView2EnvironmentOptions8, "7c7ecf51-e918-5caf-853c-e9a2bcc27775", "P A"),
    };
    for (const auto& i : table) EXPECT_EQ(i.declared, i.expected) << i.name << " (sources " << i.sources << ")";
}

struct Slot {
    const char* method;
    std::size_t declared;
    std::size_t expected;
};

#define SLOT(type, method, slot)                                                                                       \
    Slot { #type "::" #method, slot_of(&type::method), slot }

TEST(WebView2Abi, MethodsSitInTheReleaseSdksSlots) {
    const std::vector<Slot> table = {
        // Handlers [H C].
        SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3),
        SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3),
        SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke, 3),
        SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke, 3),
        SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke, 3),
        SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3),
        SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke, 3),
        SLOT(ICoreWebView2DownloadStartingEventHandler, Invoke, 3),
        SLOT(ICoreWebView2ContentLoadingEventHandler, Invoke, 3),
        SLOT(ICoreWebView2NavigationCompletedEventHandler, Invoke, 3),
        SLOT(ICoreWebView2AcceleratorKeyPressedEventHandler, Invoke, 3),
        // Environment [H S R], Environment2 to 10 [P R].
        SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3),
        SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 4),
        SLOT(ICoreWebView2Environment, get_BrowserVersionString, 5),
        SLOT(ICoreWebView2Environment, add_NewBrowserVersionAvailable, 6),
        SLOT(ICoreWebView2Environment, remove_NewBrowserVersionAvailable, 7),
        SLOT(ICoreWebView2Environment2, CreateWebResourceRequest, 8),
        SLOT(ICoreWebView2Environment3, CreateCoreWebView2CompositionController, 9),
        SLOT(ICoreWebView2Environment3, CreateCoreWebView2PointerInfo, 10),
        SLOT(ICoreWebView2Environment4, GetAutomationProviderForWindow, 11),
        SLOT(ICoreWebView2Environment5, add_BrowserProcessExited, 12),
        SLOT(ICoreWebView2Environment5, remove_BrowserProcessExited, 13),
        SLOT(ICoreWebView2Environment6, CreatePrintSettings, 14),
        SLOT(ICoreWebView2Environment7, get_UserDataFolder, 15),
        SLOT(ICoreWebView2Environment8, add_ProcessInfosChanged, 16),
        SLOT(ICoreWebView2Environment8, remove_ProcessInfosChanged, 17),
        SLOT(ICoreWebView2Environment8, GetProcessInfos, 18),
        SLOT(ICoreWebView2Environment9, CreateContextMenuItem, 19),
        SLOT(ICoreWebView2Environment10, CreateCoreWebView2ControllerOptions, 20),
        SLOT(ICoreWebView2Environment10, CreateCoreWebView2ControllerWithOptions, 21),
        SLOT(ICoreWebView2Environment10, CreateCoreWebView2CompositionControllerWithOptions, 22),
        // Controller options [P R A].
        SLOT(ICoreWebView2ControllerOptions, get_ProfileName, 3),
        SLOT(ICoreWebView2ControllerOptions, put_ProfileName, 4),
        SLOT(ICoreWebView2ControllerOptions, get_IsInPrivateModeEnabled, 5),
        SLOT(ICoreWebView2ControllerOptions, put_IsInPrivateModeEnabled, 6),
        SLOT(ICoreWebView2ControllerOptions2, get_ScriptLocale, 7),
        SLOT(ICoreWebView2ControllerOptions2, put_ScriptLocale, 8),
        SLOT(ICoreWebView2ControllerOptions3, get_DefaultBackgroundColor, 9),
        SLOT(ICoreWebView2ControllerOptions3, put_DefaultBackgroundColor, 10),
        // Controller [H S], Controller2 [H C].
        SLOT(ICoreWebView2Controller, get_IsVisible, 3),
        SLOT(ICoreWebView2Controller, put_IsVisible, 4),
        SLOT(ICoreWebView2Controller, get_Bounds, 5),
        SLOT(ICoreWebView2Controller, put_Bounds, 6),
        SLOT(ICoreWebView2Controller, get_ZoomFactor, 7),
        SLOT(ICoreWebView2Controller, put_ZoomFactor, 8),
        SLOT(ICoreWebView2Controller, add_ZoomFactorChanged, 9),
        SLOT(ICoreWebView2Controller, remove_ZoomFactorChanged, 10),
        SLOT(ICoreWebView2Controller, SetBoundsAndZoomFactor, 11),
        SLOT(ICoreWebView2Controller, MoveFocus, 12),
        SLOT(ICoreWebView2Controller, add_MoveFocusRequested, 13),
        SLOT(ICoreWebView2Controller, remove_MoveFocusRequested, 14),
        SLOT(ICoreWebView2Controller, add_GotFocus, 15),
        SLOT(ICoreWebView2Controller, remove_GotFocus, 16),
        SLOT(ICoreWebView2Controller, add_LostFocus, 17),
        SLOT(ICoreWebView2Controller, remove_LostFocus, 18),
        SLOT(ICoreWebView2Controller, add_AcceleratorKeyPressed, 19),
        SLOT(ICoreWebView2Controller, remove_AcceleratorKeyPressed, 20),
        SLOT(ICoreWebView2Controller, get_ParentWindow, 21),
        SLOT(ICoreWebView2Controller, put_ParentWindow, 22),
        SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23),
        SLOT(ICoreWebView2Controller, Close, 24),
        SLOT(ICoreWebView2Controller, get_CoreWebView2, 25),
        SLOT(ICoreWebView2Controller2, get_DefaultBackgroundColor, 26),
        SLOT(ICoreWebView2Controller2, put_DefaultBackgroundColor, 27),
        // Controller3 and 4 [G R A].
        SLOT(ICoreWebView2Controller3, get_RasterizationScale, 28),
        SLOT(ICoreWebView2Controller3, put_BoundsMode, 35),
        SLOT(ICoreWebView2Controller4, get_AllowExternalDrop, 36),
        SLOT(ICoreWebView2Controller4, put_AllowExternalDrop, 37),
        // Settings [H S C], Settings2 [H C], Settings3 [H S C].
        SLOT(ICoreWebView2Settings, get_IsScriptEnabled, 3),
        SLOT(ICoreWebView2Settings, put_IsScriptEnabled, 4),
        SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled, 10),
        SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 12),
        SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 14),
        SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled, 18),
        SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 20),
        SLOT(ICoreWebView2Settings2, put_UserAgent, 22),
        SLOT(ICoreWebView2Settings3, get_AreBrowserAcceleratorKeysEnabled, 23),
        SLOT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled, 24),
        // Settings4 [G R A].
        SLOT(ICoreWebView2Settings4, get_IsPasswordAutosaveEnabled, 25),
        SLOT(ICoreWebView2Settings4, put_IsPasswordAutosaveEnabled, 26),
        SLOT(ICoreWebView2Settings4, get_IsGeneralAutofillEnabled, 27),
        SLOT(ICoreWebView2Settings4, put_IsGeneralAutofillEnabled, 28),
        // ICoreWebView2 [H S].
        SLOT(ICoreWebView2, get_Settings, 3),
        SLOT(ICoreWebView2, get_Source, 4),
        SLOT(ICoreWebView2, Navigate, 5),
        SLOT(ICoreWebView2, NavigateToString, 6),
        SLOT(ICoreWebView2, add_NavigationStarting, 7),
        SLOT(ICoreWebView2, remove_NavigationStarting, 8),
        SLOT(ICoreWebView2, add_ContentLoading, 9),
        SLOT(ICoreWebView2, remove_ContentLoading, 10),
        SLOT(ICoreWebView2, add_SourceChanged, 11),
        SLOT(ICoreWebView2, remove_SourceChanged, 12),
        SLOT(ICoreWebView2, add_HistoryChanged, 13),
        SLOT(ICoreWebView2, remove_HistoryChanged, 14),
        SLOT(ICoreWebView2, add_NavigationCompleted, 15),
        SLOT(ICoreWebView2, remove_NavigationCompleted, 16),
        SLOT(ICoreWebView2, add_FrameNavigationStarting, 17),
        SLOT(ICoreWebView2, remove_FrameNavigationStarting, 18),
        SLOT(ICoreWebView2, add_FrameNavigationCompleted, 19),
        SLOT(ICoreWebView2, remove_FrameNavigationCompleted, 20),
        SLOT(ICoreWebView2, add_ScriptDialogOpening, 21),
        SLOT(ICoreWebView2, remove_ScriptDialogOpening, 22),
        SLOT(ICoreWebView2, add_PermissionRequested, 23),
        SLOT(ICoreWebView2, remove_PermissionRequested, 24),
        SLOT(ICoreWebView2, add_ProcessFailed, 25),
        SLOT(ICoreWebView2, remove_ProcessFailed, 26),
        SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27),
        SLOT(ICoreWebView2, RemoveScriptToExecuteOnDocumentCreated, 28),
        SLOT(ICoreWebView2, ExecuteScript, 29),
        SLOT(ICoreWebView2, CapturePreview, 30),
        SLOT(ICoreWebView2, Reload, 31),
        SLOT(ICoreWebView2, PostWebMessageAsJson, 32),
        SLOT(ICoreWebView2, PostWebMessageAsString, 33),
        SLOT(ICoreWebView2, add_WebMessageReceived, 34),
        SLOT(ICoreWebView2, remove_WebMessageReceived, 35),
        SLOT(ICoreWebView2, CallDevToolsProtocolMethod, 36),
        SLOT(ICoreWebView2, get_BrowserProcessId, 37),
        SLOT(ICoreWebView2, get_CanGoBack, 38),
        SLOT(ICoreWebView2, get_CanGoForward, 39),
        SLOT(ICoreWebView2, GoBack, 40),
        SLOT(ICoreWebView2, GoForward, 41),
        SLOT(ICoreWebView2, GetDevToolsProtocolEventReceiver, 42),
        SLOT(ICoreWebView2, Stop, 43),
        SLOT(ICoreWebView2, add_NewWindowRequested, 44),
        SLOT(ICoreWebView2, remove_NewWindowRequested, 45),
        // The rest of ICoreWebView2 and the numbered versions [G R], the last one [A].
        SLOT(ICoreWebView2, add_DocumentTitleChanged, 46),
        SLOT(ICoreWebView2, OpenDevToolsWindow, 51),
        SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 57),
        SLOT(ICoreWebView2, remove_WindowCloseRequested, 60),
        SLOT(ICoreWebView2_2, add_WebResourceResponseReceived, 61),
        SLOT(ICoreWebView2_2, get_Environment, 67),
        SLOT(ICoreWebView2_3, TrySuspend, 68),
        SLOT(ICoreWebView2_3, ClearVirtualHostNameToFolderMapping, 72),
        SLOT(ICoreWebView2_4, add_FrameCreated, 73),
        SLOT(ICoreWebView2_4, remove_FrameCreated, 74),
        SLOT(ICoreWebView2_4, add_DownloadStarting, 75),
        SLOT(ICoreWebView2_4, remove_DownloadStarting, 76),
        SLOT(ICoreWebView2_5, add_ClientCertificateRequested, 77),
        SLOT(ICoreWebView2_6, OpenTaskManagerWindow, 79),
        SLOT(ICoreWebView2_7, PrintToPdf, 80),
        SLOT(ICoreWebView2_8, add_IsMutedChanged, 81),
        SLOT(ICoreWebView2_8, get_IsDocumentPlayingAudio, 87),
        SLOT(ICoreWebView2_9, add_IsDefaultDownloadDialogOpenChanged, 88),
        SLOT(ICoreWebView2_9, put_DefaultDownloadDialogMargin, 96),
        SLOT(ICoreWebView2_10, add_BasicAuthenticationRequested, 97),
        SLOT(ICoreWebView2_11, CallDevToolsProtocolMethodForSession, 99),
        SLOT(ICoreWebView2_11, remove_ContextMenuRequested, 101),
        SLOT(ICoreWebView2_12, add_StatusBarTextChanged, 102),
        SLOT(ICoreWebView2_12, get_StatusBarText, 104),
        SLOT(ICoreWebView2_13, get_Profile, 105),
        // Profile [G R A].
        SLOT(ICoreWebView2Profile, get_ProfileName, 3),
        SLOT(ICoreWebView2Profile, get_DefaultDownloadFolderPath, 6),
        SLOT(ICoreWebView2Profile, get_PreferredColorScheme, 8),
        SLOT(ICoreWebView2Profile, put_PreferredColorScheme, 9),
        // Environment options, ours [G R]: each numbered version stands alone on IUnknown.
        SLOT(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments, 3),
        SLOT(ICoreWebView2EnvironmentOptions, get_Language, 5),
        SLOT(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion, 7),
        SLOT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount, 10),
        SLOT(ICoreWebView2EnvironmentOptions8, get_ScrollBarStyle, 3),
        SLOT(ICoreWebView2EnvironmentOptions8, put_ScrollBarStyle, 4),
        // Event arguments: NavigationStarting and WebMessageReceived [H S], NewWindowRequested [H C],
        // ProcessFailed [H C].
        SLOT(ICoreWebView2NavigationStartingEventArgs, get_Uri, 3),
        SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsUserInitiated, 4),
        SLOT(ICoreWebView2NavigationStartingEventArgs, get_IsRedirected, 5),
        SLOT(ICoreWebView2NavigationStartingEventArgs, get_RequestHeaders, 6),
        SLOT(ICoreWebView2NavigationStartingEventArgs, get_Cancel, 7),
        SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8),
        SLOT(ICoreWebView2NavigationStartingEventArgs, get_NavigationId, 9), // [H]
        SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_Uri, 3),
        SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_NewWindow, 4),
        SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_NewWindow, 5),
        SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6),
        SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3),
        SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_WebMessageAsJson, 4),
        SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5),
        SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3),
        // DownloadStartingEventArgs [G R].
        SLOT(ICoreWebView2DownloadStartingEventArgs, get_DownloadOperation, 3),
        SLOT(ICoreWebView2DownloadStartingEventArgs, get_Cancel, 4),
        SLOT(ICoreWebView2DownloadStartingEventArgs, put_Cancel, 5),
        // ContentLoading and NavigationCompleted [H], NavigationCompleted also [C],
        // AcceleratorKeyPressed [H, and a C binding's slots 3, 4 and 8].
        SLOT(ICoreWebView2ContentLoadingEventArgs, get_IsErrorPage, 3),
        SLOT(ICoreWebView2ContentLoadingEventArgs, get_NavigationId, 4),
        SLOT(ICoreWebView2NavigationCompletedEventArgs, get_IsSuccess, 3),
        SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus, 4),
        SLOT(ICoreWebView2NavigationCompletedEventArgs, get_NavigationId, 5),
        SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventKind, 3),
        SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_VirtualKey, 4),
        SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_KeyEventLParam, 5),
        SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_PhysicalKeyStatus, 6),
        SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, get_Handled, 7),
        SLOT(ICoreWebView2AcceleratorKeyPressedEventArgs, put_Handled, 8),
    };
    for (const auto& s : table) EXPECT_EQ(s.declared, s.expected) << s.method;
}

TEST(WebView2Abi, TheColourIsFourBytesAlphaFirst) {
    static_assert(sizeof(COREWEBVIEW2_COLOR) == 4);
    static_assert(offsetof(COREWEBVIEW2_COLOR, A) == 0 && offsetof(COREWEBVIEW2_COLOR, R) == 1 &&
                  offsetof(COREWEBVIEW2_COLOR, G) == 2 && offsetof(COREWEBVIEW2_COLOR, B) == 3);
    static_assert(sizeof(EventRegistrationToken) == 8);
    static_assert(COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT == 1 && COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK == 2);
    static_assert(COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY == 1);
    SUCCEED();
}

} // namespace
