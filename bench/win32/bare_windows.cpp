// What the Windows program's start-up is held against: two plain windows of the designs' sizes
// and places, the panel owned by the sign window, titled as the program's are so that the same
// outside watch finds them; until the sign window is closed.
#include <windows.h>

namespace {

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr wchar_t kClass[] = L"BareWindow";

LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_DESTROY && !GetWindow(hwnd, GW_OWNER)) PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, w, l);
}

// The designs give client areas; the windows around them are larger by frame and caption.
HWND open(const wchar_t* title, int x, int y, int width, int height, HWND owner) {
    RECT r{x, y, x + width, y + height};
    AdjustWindowRectEx(&r, kStyle, FALSE, 0);
    HWND hwnd = CreateWindowExW(0, kClass, title, kStyle, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, owner, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
    ShowWindow(hwnd, SW_SHOWNORMAL);
    return hwnd;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClass;
    RegisterClassExW(&wc);
    HWND sign = open(L"Vostrelin", 37, 141, 753, 313, nullptr);
    open(L"操作盤", 699, 175, 124, 222, sign);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
