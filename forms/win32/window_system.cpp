// The Win32 window system: native windows built from the forms' designs, clicks and a precise clock
// fed to the runtime.
#include "forms/win32/window_system.hpp"

#include <windows.h>
// windows.h first: mmsystem.h depends on it.
#include <mmsystem.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace forms::win32 {

namespace {

constexpr float kTwipsPerPixel = 15.0f;  // 96 dpi
constexpr int kPointsPerInch = 72;
constexpr int kPixelsPerInch = 96;

// Windows 10 1803 and later; this MinGW's headers do not name it yet.
constexpr DWORD kHighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

constexpr const wchar_t* kFormClass = L"VostrelinForm";
constexpr const wchar_t* kFrameClass = L"VostrelinFrame";
constexpr const wchar_t* kPictureClass = L"VostrelinPicture";
constexpr const wchar_t* kProgramTitle = L"Vostrelin";
constexpr UINT_PTR kModalTimer = 1;

// How often a picture box's picture is drawn and its window moved while it glides (see
// move_picture).
constexpr Time kDrawEvery = std::chrono::milliseconds(16);
constexpr Time kMoveEvery = std::chrono::milliseconds(20);

// The shortest sleep while ticks run. Every wake-up costs a round trip to Wine's server, and
// waking for each 1-ms tick cost a glide 0.14-0.17 of a core there; waking at most every 4 ms
// costs 0.07. The ticks that fall due meanwhile are delivered on waking, so a glide keeps its
// time, and the film is drawn only every kDrawEvery anyway: nobody sees the difference.
constexpr Time kShortestWait = std::chrono::milliseconds(4);

int pixels(float twips) {
    return static_cast<int>(std::lround(twips / kTwipsPerPixel));
}

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), n);
    return text;
}

COLORREF colour(Color c) {
    return RGB(c.red, c.green, c.blue);
}

// Every control but a timer has a position and size.
Placed* placed(Control& control) {
    return dynamic_cast<Placed*>(&control);
}

// A window that cannot be created leaves nothing to show; the usual cause is that there is no
// display to open windows on (under Wine: no X server). Say so on standard error, which reaches
// the terminal that started the program, and end at once rather than wait for messages that
// will never come.
HWND created(HWND hwnd) {
    if (hwnd) return hwnd;
    std::fputs("vostrelin: no display to open windows on (a window could not be created)\n",
               stderr);
    std::fflush(stderr);
    ExitProcess(EXIT_FAILURE);
}

Control* control_of(HWND hwnd) {
    return reinterpret_cast<Control*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Copies part of a picture to a device context pixel for pixel: `area` in the context, from the
// picture's (x, y) on. The picture is drawn straight from its decoded pixels, converted part by
// part into the layout GDI draws from (blue, green, red, rows padded to four bytes) as windows
// need it. Only the visible part is ever converted: a whole converted copy of the film would
// double the program's largest piece of memory.
void draw(HDC dc, const Picture& picture, const RECT& area, int x, int y) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows from the top, as the picture holds them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    std::vector<std::uint8_t> bits(stride * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        std::uint8_t* out = bits.data() + stride * static_cast<std::size_t>(row);
        const std::uint8_t* in = picture.pixel(x, y + row);
        for (int column = 0; column < width; ++column, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    }
    SetDIBitsToDevice(dc, area.left, area.top, static_cast<DWORD>(width),
                      static_cast<DWORD>(height), 0, 0, 0, static_cast<UINT>(height), bits.data(),
                      &info, DIB_RGB_COLORS);
}

void fill(HDC dc, int left, int top, int right, int bottom, COLORREF c) {
    if (left >= right || top >= bottom) return;
    RECT r{left, top, right, bottom};
    // ExtTextOut with an opaque rectangle fills without creating a brush.
    SetBkColor(dc, c);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

}  // namespace

struct Win32WindowSystem::State {
    Runtime& runtime;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    std::map<const Control*, HWND> windows;
    std::map<const Control*, HFONT> fonts;
    std::map<const Control*, HBRUSH> brushes;  // labels' backgrounds, handed to their STATIC
    std::map<const Control*, RECT> places;     // where each child window was last put, in pixels
    // Where and when each picture box's picture was last drawn and its window last moved, and
    // the picture boxes whose window lags behind their state (see move_picture).
    struct Sketch {
        RECT drawn{};
        Time drawn_at{}, moved{};
    };
    std::map<const Control*, Sketch> sketches;
    std::vector<Control*> unsettled;
    std::vector<HWND> open;      // top-level windows in the order first shown
    std::map<HWND, HWND> focus;  // the key each top-level window had focused when it was left
    HANDLE timer = nullptr;
    bool raised_period = false;
    bool quit = false;

    explicit State(Runtime& r) : runtime(r) {}

    void register_classes();
    HWND build(Form& form, HWND owner);
    HWND build(Control& control, HWND parent);
    void place(Control& control);
    RECT rect(Control& control);
    RECT shown_part(Control& control);
    void move_picture(Control& control, bool now);
    void settle();
    void apply_font(Control& control);
    void apply_brush(Control& control);
    void paint(Control& control, HDC dc, const RECT& area);
    void drop(const Control& control);
    bool wait_for_tick_or_message();
    void pump();
    LRESULT handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
};

namespace {

// Window procedures get no context of their own; a program has one window system.
Win32WindowSystem::State* the_state = nullptr;

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (the_state) return the_state->handle(hwnd, message, wparam, lparam);
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

// ---- building windows ---------------------------------------------------------------------

void Win32WindowSystem::State::register_classes() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // Icon group 1 of the program's resources; a program without one gets the default.
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    wc.lpszClassName = kFormClass;
    RegisterClassExW(&wc);
    wc.hIcon = wc.hIconSm = nullptr;
    wc.lpszClassName = kFrameClass;
    RegisterClassExW(&wc);
    wc.lpszClassName = kPictureClass;
    RegisterClassExW(&wc);
}

constexpr DWORD kFormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

HWND Win32WindowSystem::State::build(Form& form, HWND owner) {
    RECT r{pixels(form.Left.value()), pixels(form.Top.value()), 0, 0};
    r.right = r.left + pixels(form.Width.value());
    r.bottom = r.top + pixels(form.Height.value());
    // The design holds the client area; the window around it is larger by its frame and caption.
    AdjustWindowRectEx(&r, kFormStyle, FALSE, 0);
    HWND hwnd = created(CreateWindowExW(0, kFormClass, wide(form.Caption.value()).c_str(),
                                        kFormStyle, r.left, r.top, r.right - r.left,
                                        r.bottom - r.top, owner, nullptr, instance, &form));
    windows[&form] = hwnd;
    // Controls come in creation order, so a container is built before what it contains.
    for (Control* control : form.controls()) {
        if (control->kind() == Kind::Timer) continue;
        Control* container = control->container();
        auto parent = container ? windows.find(container) : windows.find(&form);
        if (parent != windows.end()) build(*control, parent->second);
    }
    // Tab walks sibling windows from the top of their stacking order down: the keys go to the
    // bottom one after the other in the design's order.
    for (CommandButton* key : tab_order(form))
        SetWindowPos(windows[key], HWND_BOTTOM, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return hwnd;
}

HWND Win32WindowSystem::State::build(Control& control, HWND parent) {
    const wchar_t* window_class = nullptr;
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    std::wstring text;
    switch (control.kind()) {
        case Kind::Frame:
            // A frame without a border: a plain rectangle in its colour that clips its children.
            window_class = kFrameClass;
            style |= WS_CLIPCHILDREN;
            break;
        case Kind::PictureBox:
            window_class = kPictureClass;
            break;
        case Kind::Label:
            window_class = L"STATIC";
            style |= SS_LEFT | SS_NOPREFIX;
            text = wide(static_cast<Label&>(control).Caption.value());
            break;
        case Kind::CommandButton:
            window_class = L"BUTTON";
            style |= BS_PUSHBUTTON | WS_TABSTOP;
            text = wide(static_cast<CommandButton&>(control).Caption.value());
            break;
        case Kind::Form:
        case Kind::Timer:
            return nullptr;
    }
    HWND hwnd = created(CreateWindowExW(0, window_class, text.c_str(), style, 0, 0, 0, 0, parent,
                                        nullptr, instance, &control));
    // The system's own classes take no creation parameter; every window names its control.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&control));
    windows[&control] = hwnd;
    place(control);
    apply_font(control);
    apply_brush(control);
    return hwnd;
}

// A control's area in pixels, in its container's client area.
RECT Win32WindowSystem::State::rect(Control& control) {
    Placed* p = placed(control);
    if (!p) return {};
    RECT r{pixels(p->Left.value()), pixels(p->Top.value()), 0, 0};
    r.right = r.left + pixels(p->Width.value());
    r.bottom = r.top + pixels(p->Height.value());
    return r;
}

// The part of a picture box its container shows: the picture box's window covers just that.
// The container would clip the rest anyway, and a window that stays put while the picture
// moves within it is what keeps a glide fast (see move_picture).
RECT Win32WindowSystem::State::shown_part(Control& control) {
    RECT r = rect(control), inside{};
    RECT container{0, 0, 0, 0};
    if (auto w = windows.find(control.container() ? control.container() : &control.form());
        w != windows.end())
        GetClientRect(w->second, &container);
    IntersectRect(&inside, &r, &container);
    return inside;
}

void Win32WindowSystem::State::place(Control& control) {
    auto window = windows.find(&control);
    if (window == windows.end() || !placed(control)) return;
    if (control.kind() == Kind::PictureBox) return move_picture(control, false);
    RECT r = rect(control);
    if (control.kind() == Kind::Form) {
        // The design holds the client area; the window around it is larger by its frame and
        // caption.
        AdjustWindowRectEx(&r, kFormStyle, FALSE, 0);
    } else {
        auto last = places.find(&control);
        if (last != places.end() && EqualRect(&last->second, &r)) return;
        places[&control] = r;
    }
    SetWindowPos(window->second, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// A glide changes the film's Top every millisecond. Moving a window costs about a millisecond
// on Wine (SetWindowPos, then a repaint), which would make ticks late and the glide slow;
// drawing the film's visible part straight into its window costs a tenth of that. So the
// picture box's window covers the part of the picture its container shows, the picture is
// drawn within it where its state puts it (paint() works from the state, not from the window),
// and the window itself moves only when that part changes shape (at the film's end). While
// ticks keep coming, the picture is drawn at most once per kDrawEvery (about as often as a
// screen refreshes) and the window moved at most once per kMoveEvery; both catch up as soon as
// ticks stop, so the picture at rest is always exactly where its state says.
void Win32WindowSystem::State::move_picture(Control& control, bool now) {
    HWND hwnd = windows[&control];
    Time at = runtime.clock().now();
    bool ticking = runtime.next_due().has_value();
    Sketch& sketch = sketches[&control];
    RECT target = shown_part(control);
    RECT& window = places[&control];
    if (!EqualRect(&window, &target) && (now || !ticking || at - sketch.moved >= kMoveEvery)) {
        window = target;
        sketch.moved = at;
        SetWindowPos(hwnd, nullptr, target.left, target.top, target.right - target.left,
                     target.bottom - target.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    }
    RECT where = rect(control);
    if (!EqualRect(&sketch.drawn, &where) &&
        (now || !ticking || at - sketch.drawn_at >= kDrawEvery)) {
        sketch.drawn = where;
        sketch.drawn_at = at;
        if (HDC dc = GetDC(hwnd)) {
            RECT client;
            GetClientRect(hwnd, &client);
            paint(control, dc, client);
            ReleaseDC(hwnd, dc);
        }
    }
    bool behind = !EqualRect(&window, &target) || !EqualRect(&sketch.drawn, &where);
    bool listed = std::find(unsettled.begin(), unsettled.end(), &control) != unsettled.end();
    if (behind && !listed) unsettled.push_back(&control);
    if (!behind && listed) std::erase(unsettled, &control);
}

// Picture boxes whose window lags behind their state: brought up to date when due.
void Win32WindowSystem::State::settle() {
    for (Control* control : std::vector<Control*>(unsettled)) move_picture(*control, false);
}

void Win32WindowSystem::State::apply_font(Control& control) {
    const StdFont* font = nullptr;
    if (control.kind() == Kind::Label) font = &static_cast<Label&>(control).Font.value();
    if (control.kind() == Kind::CommandButton)
        font = &static_cast<CommandButton&>(control).Font.value();
    if (!font || font->Name.empty()) return;
    // Points at 96 dpi; a negative height asks for the character height, as points measure it.
    int height = -static_cast<int>(std::lround(font->Size * kPixelsPerInch / kPointsPerInch));
    int weight = font->Bold ? std::max(font->Weight, static_cast<int>(FW_BOLD)) : font->Weight;
    HFONT made =
        CreateFontW(height, 0, 0, 0, weight, font->Italic, font->Underline, font->Strikethrough,
                    static_cast<DWORD>(font->Charset), OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, wide(font->Name).c_str());
    SendMessageW(windows[&control], WM_SETFONT, reinterpret_cast<WPARAM>(made), TRUE);
    if (HFONT& held = fonts[&control]) DeleteObject(held);
    fonts[&control] = made;
}

void Win32WindowSystem::State::apply_brush(Control& control) {
    if (control.kind() != Kind::Label) return;
    HBRUSH made = CreateSolidBrush(colour(static_cast<Label&>(control).BackColor.value()));
    if (HBRUSH& held = brushes[&control]) DeleteObject(held);
    brushes[&control] = made;
    InvalidateRect(windows[&control], nullptr, TRUE);
}

// ---- painting ---------------------------------------------------------------------------

void Win32WindowSystem::State::paint(Control& control, HDC dc, const RECT& area) {
    std::string picture;
    COLORREF back = GetSysColor(COLOR_BTNFACE);
    // The picture's area and the background around it, in the window's own coordinates.
    RECT picture_area{0, 0, 1 << 20, 1 << 20};  // a form draws its picture from its top-left corner
    COLORREF around = back;
    switch (control.kind()) {
        case Kind::Form:
            picture = static_cast<Form&>(control).Picture.value();
            break;
        case Kind::Frame:
            back = colour(static_cast<Frame&>(control).BackColor.value());
            break;
        case Kind::PictureBox: {
            auto& box = static_cast<PictureBox&>(control);
            picture = box.Picture.value();
            back = colour(box.BackColor.value());
            // The window covers the part the container showed when it last moved; the picture
            // stands where its state says now. Rows of the window outside it show the container.
            RECT whole = rect(control);
            const RECT& window = places[&control];
            OffsetRect(&whole, -window.left, -window.top);
            picture_area = whole;
            if (control.container() && control.container()->kind() == Kind::Frame)
                around = colour(static_cast<Frame*>(control.container())->BackColor.value());
            break;
        }
        default:
            break;
    }
    // The picture from the top-left corner at its own size, pixel for pixel; only the part
    // that needs painting is copied. The background shows where the picture does not reach.
    RECT drawn{};
    if (const forms::Picture* p = picture.empty() ? nullptr : runtime.picture(picture)) {
        RECT bits{picture_area.left, picture_area.top, picture_area.left + p->width,
                  picture_area.top + p->height};
        IntersectRect(&bits, &bits, &picture_area);
        IntersectRect(&drawn, &bits, &area);
        draw(dc, *p, drawn, drawn.left - picture_area.left, drawn.top - picture_area.top);
    }
    // Each pixel is painted once: no flicker between a fill and the picture over it.
    int saved = SaveDC(dc);
    if (!IsRectEmpty(&drawn)) ExcludeClipRect(dc, drawn.left, drawn.top, drawn.right, drawn.bottom);
    RECT back_area{};
    IntersectRect(&back_area, &picture_area, &area);
    fill(dc, back_area.left, back_area.top, back_area.right, back_area.bottom, back);
    ExcludeClipRect(dc, back_area.left, back_area.top, back_area.right, back_area.bottom);
    fill(dc, area.left, area.top, area.right, area.bottom, around);
    RestoreDC(dc, saved);
}

// ---- messages ---------------------------------------------------------------------------

LRESULT Win32WindowSystem::State::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Control* control = control_of(hwnd);
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            if (control) paint(*control, dc, ps.rcPaint);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT covers every pixel
        case WM_ACTIVATE:
            // The focus comes back to the key that had it when the window was left, the first
            // key the first time. A window without keys keeps the focus itself.
            if (control && control->kind() == Kind::Form && !HIWORD(wparam)) {
                if (LOWORD(wparam) == WA_INACTIVE) {
                    if (HWND focused = GetFocus(); focused && IsChild(hwnd, focused))
                        focus[hwnd] = focused;
                    return 0;
                }
                HWND key = focus[hwnd];
                if (!key || !IsChild(hwnd, key)) key = GetNextDlgTabItem(hwnd, nullptr, FALSE);
                if (key && (GetWindowLongPtrW(key, GWL_STYLE) & WS_TABSTOP)) {
                    SetFocus(key);
                    return 0;
                }
            }
            break;
        case WM_CLOSE:
            // The runtime unloads the form, which destroys the window.
            if (control && control->kind() == Kind::Form)
                runtime.post_close(static_cast<Form&>(*control));
            return 0;
        case WM_COMMAND:
            if (HIWORD(wparam) == BN_CLICKED && lparam) {
                Control* key = control_of(reinterpret_cast<HWND>(lparam));
                // Every click goes to the runtime, which drops it while the form is disabled.
                if (key && key->kind() == Kind::CommandButton)
                    runtime.post_click(static_cast<CommandButton&>(*key));
                return 0;
            }
            break;
        case WM_CTLCOLORSTATIC: {
            Control* label = control_of(reinterpret_cast<HWND>(lparam));
            if (label && label->kind() == Kind::Label) {
                auto& l = static_cast<Label&>(*label);
                HDC dc = reinterpret_cast<HDC>(wparam);
                SetTextColor(dc, colour(l.ForeColor.value()));
                SetBkColor(dc, colour(l.BackColor.value()));
                return reinterpret_cast<LRESULT>(brushes[label]);
            }
            break;
        }
        // Dragging a window runs a loop of the system's own, in which the message loop below
        // does not run: the stock timer keeps the runtime's timers going meanwhile, coarsely.
        case WM_ENTERSIZEMOVE:
            SetTimer(hwnd, kModalTimer, 1, nullptr);
            return 0;
        case WM_EXITSIZEMOVE:
            KillTimer(hwnd, kModalTimer);
            return 0;
        case WM_TIMER:
            if (wparam == kModalTimer) {
                runtime.run_pending();
                return 0;
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

void Win32WindowSystem::State::drop(const Control& control) {
    windows.erase(&control);
    places.erase(&control);
    sketches.erase(&control);
    std::erase(unsettled, &control);
    if (auto f = fonts.find(&control); f != fonts.end()) {
        DeleteObject(f->second);
        fonts.erase(f);
    }
    if (auto b = brushes.find(&control); b != brushes.end()) {
        DeleteObject(b->second);
        brushes.erase(b);
    }
}

// ---- the clock --------------------------------------------------------------------------

// Sleeps until the runtime's next tick is due, but at least kShortestWait, or until a message
// arrives; true when messages wait. A high-resolution waitable timer wakes for the tick (the
// stock window timer ticks only every 10 to 16 ms). It may wake a millisecond or more late, on
// Wine especially: the runtime then delivers every tick that fell due meanwhile, so the ticks
// keep their schedule all the same.
bool Win32WindowSystem::State::wait_for_tick_or_message() {
    DWORD handles = 0;
    DWORD timeout = INFINITE;
    if (std::optional<Time> due = runtime.next_due()) {
        Time left = *due - runtime.clock().now();
        if (left > Time::zero()) {
            left = std::max(left, kShortestWait);
            // Relative due times are negative, in 100 ns units.
            LARGE_INTEGER when;
            when.QuadPart = -static_cast<LONGLONG>((left.count() + 99) / 100);
            SetWaitableTimer(timer, &when, 0, nullptr, nullptr, FALSE);
            handles = 1;
        } else {
            timeout = 0;  // a tick is already due: only look for messages on the way
        }
    }
    return MsgWaitForMultipleObjectsEx(handles, &timer, timeout, QS_ALLINPUT,
                                       MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0 + handles;
}

void Win32WindowSystem::State::pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            return;
        }
        // Tab and the arrow keys move the focus between a form's keys, as in a dialog; Space
        // presses the focused key itself.
        HWND top = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
        wchar_t name[32] = {};
        if (top && GetClassNameW(top, name, 32) && std::wstring_view(name) == kFormClass &&
            IsDialogMessageW(top, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// ---- the runtime's calls ----------------------------------------------------------------

Win32WindowSystem::Win32WindowSystem(Runtime& runtime) : state_(std::make_unique<State>(runtime)) {
    the_state = state_.get();
    state_->register_classes();
    state_->timer =
        CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS);
    if (!state_->timer) {
        // Older Windows: a plain waitable timer, with the system's timer period at 1 ms.
        state_->raised_period = timeBeginPeriod(1) == TIMERR_NOERROR;
        state_->timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    }
    runtime.set_window_system(this);
}

Win32WindowSystem::~Win32WindowSystem() {
    State& s = *state_;
    s.runtime.set_window_system(nullptr);
    for (auto it = s.open.rbegin(); it != s.open.rend(); ++it) DestroyWindow(*it);
    for (auto& [control, font] : s.fonts) DeleteObject(font);
    for (auto& [control, brush] : s.brushes) DeleteObject(brush);
    if (s.timer) CloseHandle(s.timer);
    if (s.raised_period) timeEndPeriod(1);
    the_state = nullptr;
}

void Win32WindowSystem::show(Form& form) {
    State& s = *state_;
    auto known = s.windows.find(&form);
    HWND hwnd = known != s.windows.end() ? known->second : nullptr;
    if (!hwnd) {
        // Every other form belongs to the startup form: an owned window stands in front of its
        // owner, and minimises and restores with it, only if it is owned from its creation.
        // The owner's window is built for it if need be (it is shown once its Load event ran).
        HWND owner = nullptr;
        if (Form* startup = s.runtime.startup(); startup && startup != &form) {
            auto built = s.windows.find(startup);
            owner = built != s.windows.end() ? built->second : s.build(*startup, nullptr);
        }
        hwnd = s.build(form, owner);
    }
    if (std::find(s.open.begin(), s.open.end(), hwnd) != s.open.end()) {
        ShowWindow(hwnd, SW_SHOW);
        return;
    }
    s.open.push_back(hwnd);
    ShowWindow(hwnd, SW_SHOW);
    // The startup form is shown after the forms its Load event opened. Under Wine an X window
    // manager (openbox among them) links an owned window to its owner only if the owner was on
    // the screen when the owned window was first shown, so the windows it owns are shown once
    // more; and without a window manager, a window shown later goes in front of those already
    // open, so they are raised too.
    for (HWND other : s.open)
        if (GetWindow(other, GW_OWNER) == hwnd) {
            ShowWindow(other, SW_HIDE);
            ShowWindow(other, SW_SHOWNA);
            SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    UpdateWindow(hwnd);
}

void Win32WindowSystem::unload(Form& form) {
    State& s = *state_;
    auto known = s.windows.find(&form);
    if (known == s.windows.end()) return;
    HWND hwnd = known->second;
    std::erase(s.open, hwnd);
    s.focus.erase(hwnd);
    for (const Control* control : form.controls()) s.drop(*control);
    s.drop(form);
    // Never called from inside one of the window's own messages (clicks and closes are
    // queued), so the window can go at once. An owner goes after the windows it owns.
    DestroyWindow(hwnd);
}

void Win32WindowSystem::changed(Control& control, std::string_view member) {
    State& s = *state_;
    // A form built but never shown has no windows yet: they are built from its state when shown.
    auto window = s.windows.find(&control);
    if (window == s.windows.end()) return;
    HWND hwnd = window->second;
    if (member == "Left" || member == "Top" || member == "Width" || member == "Height") {
        s.place(control);
    } else if (member == "Caption") {
        std::string caption;
        if (control.kind() == Kind::Form) caption = static_cast<Form&>(control).Caption.value();
        if (control.kind() == Kind::Label) caption = static_cast<Label&>(control).Caption.value();
        if (control.kind() == Kind::CommandButton)
            caption = static_cast<CommandButton&>(control).Caption.value();
        SetWindowTextW(hwnd, wide(caption).c_str());
    } else if (member == "Font") {
        s.apply_font(control);
    } else if (member == "BackColor" || member == "ForeColor") {
        s.apply_brush(control);
        InvalidateRect(hwnd, nullptr, FALSE);
    } else if (member == "Picture") {
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    // Enabled: a disabled form keeps its keys' look; the runtime drops its clicks.
}

void Win32WindowSystem::schedule_changed() {
    // Nothing to do: the loop asks the runtime for its next due tick each time round, and a
    // click or close posted from a window's message is delivered right after that message.
}

void Win32WindowSystem::show_error(const RuntimeError& error) {
    std::wstring text =
        L"Run-time error '" + std::to_wstring(error.number()) + L"':\n\n" + wide(error.what());
    HWND owner = state_->open.empty() ? nullptr : state_->open.back();
    MessageBoxW(owner, text.c_str(), kProgramTitle, MB_OK | MB_ICONEXCLAMATION);
}

int Win32WindowSystem::run(const std::function<bool()>& until) {
    State& s = *state_;
    while (!s.quit) {
        s.runtime.run_pending();
        s.settle();
        if (!s.runtime.running() || (until && until())) break;
        if (s.wait_for_tick_or_message()) s.pump();
    }
    return s.runtime.exit_code();
}

}  // namespace forms::win32
