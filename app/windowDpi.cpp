/*
 * Looks up the newer DPI functions in user32 once, on first use, and keeps older calls behind
 * them. A window's DPI falls back to the system's, and that to the screen's device context, then
 * to kDefaultDpi. The message font goes from the per-DPI call to rescaling the system's font, and
 * last to a fixed face. The awareness scope and the frame scaling do nothing where their function
 * is missing.
 */
#include "windowDpi.h"

#include <cstddef>

namespace {

// NONCLIENTMETRICSW as XP knows it, without iPaddedBorderWidth: XP refuses the larger size.
constexpr UINT kMetricsSize = offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth);

struct DpiFunctions {
  UINT(WINAPI* dpiForWindow)(HWND) = nullptr;
  UINT(WINAPI* dpiForSystem)() = nullptr;
  DPI_AWARENESS_CONTEXT(WINAPI* setThreadContext)(DPI_AWARENESS_CONTEXT) = nullptr;
  BOOL(WINAPI* enableFrameScaling)(HWND) = nullptr;
  BOOL(WINAPI* parametersForDpi)(UINT, UINT, PVOID, UINT, UINT) = nullptr;
};

template <typename F>
void Bind(HMODULE module, const char* name, F& function) {
  // A name user32 does not export gives null, which callers test before each call.
  function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const DpiFunctions& Functions() {
  static const DpiFunctions functions = [] {
    DpiFunctions f;
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
      Bind(user32, "GetDpiForWindow", f.dpiForWindow);
      Bind(user32, "GetDpiForSystem", f.dpiForSystem);
      Bind(user32, "SetThreadDpiAwarenessContext", f.setThreadContext);
      Bind(user32, "EnableNonClientDpiScaling", f.enableFrameScaling);
      Bind(user32, "SystemParametersInfoForDpi", f.parametersForDpi);
    }
    return f;
  }();
  return functions;
}

}  // namespace

unsigned SystemDpi() {
  if (Functions().dpiForSystem) return Functions().dpiForSystem();
  HDC screen = GetDC(nullptr);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<unsigned>(dpi) : kDefaultDpi;
}

unsigned WindowDpi(HWND window) {
  const UINT dpi = Functions().dpiForWindow ? Functions().dpiForWindow(window) : 0;
  return dpi ? dpi : SystemDpi();
}

PerMonitorDpiScope::PerMonitorDpiScope() {
  const auto set = Functions().setThreadContext;
  if (!set) return;
  previous = set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // A null answer means the system refused version 2 and the context is unchanged, so the older
  // one is tried. If both fail, previous stays null and the destructor restores nothing.
  if (!previous) previous = set(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
}

PerMonitorDpiScope::~PerMonitorDpiScope() {
  if (previous) Functions().setThreadContext(previous);
}

void ScaleFrameWithDpi(HWND window) {
  if (Functions().enableFrameScaling) Functions().enableFrameScaling(window);
}

LOGFONTW MessageFontForDpi(unsigned dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = kMetricsSize;
  if (Functions().parametersForDpi &&
      Functions().parametersForDpi(SPI_GETNONCLIENTMETRICS, kMetricsSize, &metrics, 0, dpi))
    return metrics.lfMessageFont;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, kMetricsSize, &metrics, 0)) {
    // This call knows only the system DPI, so the height is rescaled from it: -12 at 96 becomes
    // -18 at 144.
    metrics.lfMessageFont.lfHeight =
        MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), static_cast<int>(SystemDpi()));
    return metrics.lfMessageFont;
  }
  LOGFONTW font{};
  // 8 points at 72 to the inch; negative asks for character height, so 96 DPI gives -11.
  font.lfHeight = -MulDiv(8, static_cast<int>(dpi), 72);
  font.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(font.lfFaceName, L"MS Shell Dlg 2", LF_FACESIZE);
  return font;
}
