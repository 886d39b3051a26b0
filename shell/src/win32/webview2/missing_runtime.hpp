#pragma once

// The one start failure a user can mend: no WebView2 Runtime. The user is told and offered Microsoft's
// download page before the start ends.

#include <windows.h>

namespace shell::win32 {

// Asks, in a box titled as `window`, whether to open the runtime's download page, and opens it in the
// default browser on Yes. Returns once the box is answered; until then nothing else of the program runs.
void offer_webview2_runtime_download(HWND window);

} // namespace shell::win32
