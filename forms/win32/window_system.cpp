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

// A control's area in pixels, in its container's client area.
RECT rect(const Placed& placed) {
    RECT r{pixels(placed.Left.value()), pixels(placed.Top.value()), 0, 0};
    r.right = r.left + pixels(placed.Width.value());
    r.bottom = r.top + pixels(placed.Height.value());
    return r;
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

// GDI objects this window system made, deleted when their owner lets go of them.
struct DeleteGdiObject {
    void operator()(void* object) const { DeleteObject(object); }
};
template <class Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, DeleteGdiObject>;

void fill(HDC dc, int left, int top, int right, int bottom, COLORREF c) {
    if (left >= right || top >= bottom) return;
    RECT r{left, top, right, bottom};
    // ExtTextOut with an opaque rectangle fills without creating a brush.
    SetBkColor(dc, c);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

}  // namespace

struct Win32WindowSystem::State {
    // What the window system keeps for each control it shows.
    struct Shown {
        HWND hwnd = nullptr;
        GdiObject<HFONT> font;    // handed to its window
        GdiObject<HBRUSH> brush;  // a label's background, handed to its STATIC
        RECT place{};             // where its window was last put, in pixels
        // A picture box: where and when its picture was last drawn and its window last moved,
        // and the picture box itself while its window lags behind its state (see move_picture).
        RECT drawn{};
        Time drawn_at{}, moved{};
        PictureBox* lagging = nullptr;
        // A form: the key that had the focus when its window was last left.
        HWND focused = nullptr;
    };

    Runtime& runtime;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    std::map<const Control*, Shown> shown;
    std::vector<HWND> open;  // top-level windows in the order first shown
    HANDLE timer = nullptr;
    bool raised_period = false;
    bool quit = false;

    explicit State(Runtime& r) : runtime(r) {}

    void register_classes();
    HWND build(Form& form, HWND owner);
    HWND build(Control& control, HWND parent);
    HWND window(const Control& control) const;
    // Mirror one stored property of a control in the window that shows it.
    void apply(Control& control, Member member);
    void apply(Form& form, Member member);
    void apply(Timer&, Member) {}  // no window
    void apply(Frame& frame, Member member);
    void apply(PictureBox& box, Member member);
    void apply(Label& label, Member member);
    void apply(CommandButton& key, Member member);
    void place(Control& control, const Placed& placed);
    void set_text(Control& control, const std::string& text);
    void set_font(Control& control, const StdFont& font);
    RECT shown_part(PictureBox& box);
    void move_picture(PictureBox& box, bool now);
    void settle();
    void paint(Control& control, HDC dc, const RECT& area);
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
    shown[&form].hwnd = hwnd;
    for (Member member : kEveryMember) apply(form, member);
    // Controls come in creation order, so a container is built before what it contains.
    for (Control* control : form.controls()) {
        if (control->kind() == Kind::Timer) continue;
        if (HWND parent = window(control->container() ? *control->container() : form))
            build(*control, parent);
    }
    // Tab walks sibling windows from the top of their stacking order down: the keys go to the
    // bottom one after the other in the design's order.
    for (CommandButton* key : tab_order(form))
        SetWindowPos(window(*key), HWND_BOTTOM, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return hwnd;
}

HWND Win32WindowSystem::State::build(Control& control, HWND parent) {
    const wchar_t* window_class = nullptr;
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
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
            break;
        case Kind::CommandButton:
            window_class = L"BUTTON";
            style |= BS_PUSHBUTTON | WS_TABSTOP;
            break;
        case Kind::Form:
        case Kind::Timer:
            return nullptr;
    }
    HWND hwnd = created(CreateWindowExW(0, window_class, L"", style, 0, 0, 0, 0, parent, nullptr,
                                        instance, &control));
    // The system's own classes take no creation parameter; every window names its control.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&control));
    shown[&control].hwnd = hwnd;
    for (Member member : kEveryMember) apply(control, member);
    return hwnd;
}

HWND Win32WindowSystem::State::window(const Control& control) const {
    auto it = shown.find(&control);
    return it == shown.end() ? nullptr : it->second.hwnd;
}

// ---- mirroring properties -----------------------------------------------------------------

void Win32WindowSystem::State::apply(Control& control, Member member) {
    visit(control, [&](auto& c) { apply(c, member); });
}

void Win32WindowSystem::State::apply(Form& form, Member member) {
    switch (member) {
        case Member::Placement: {
            // The design holds the client area; the window around it is larger by its frame
            // and caption.
            RECT r = rect(form);
            AdjustWindowRectEx(&r, kFormStyle, FALSE, 0);
            SetWindowPos(window(form), nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        }
        case Member::Caption:
            set_text(form, form.Caption.value());
            break;
        case Member::Picture:
            InvalidateRect(window(form), nullptr, FALSE);
            break;
        case Member::Enabled:  // the runtime drops a disabled form's clicks; it keeps its look
        case Member::BackColor:
        case Member::ForeColor:
        case Member::Font:
        case Member::Interval:
            break;
    }
}

void Win32WindowSystem::State::apply(Frame& frame, Member member) {
    switch (member) {
        case Member::Placement:
            place(frame, frame);
            break;
        case Member::BackColor:
            InvalidateRect(window(frame), nullptr, FALSE);
            break;
        case Member::Caption:  // a frame without a border shows no caption
        case Member::Picture:
        case Member::ForeColor:
        case Member::Font:
        case Member::Enabled:
        case Member::Interval:
            break;
    }
}

void Win32WindowSystem::State::apply(PictureBox& box, Member member) {
    switch (member) {
        case Member::Placement:
            move_picture(box, false);
            break;
        case Member::Picture:
            InvalidateRect(window(box), nullptr, FALSE);
            break;
        case Member::BackColor:
            InvalidateRect(window(box), nullptr, FALSE);
            break;
        case Member::Caption:
        case Member::ForeColor:
        case Member::Font:
        case Member::Enabled:
        case Member::Interval:
            break;
    }
}

void Win32WindowSystem::State::apply(Label& label, Member member) {
    Shown& record = shown.at(&label);
    switch (member) {
        case Member::Placement:
            place(label, label);
            break;
        case Member::Caption:
            set_text(label, label.Caption.value());
            break;
        case Member::Font:
            set_font(label, label.Font.value());
            break;
        case Member::BackColor:
            record.brush.reset(CreateSolidBrush(colour(label.BackColor.value())));
            InvalidateRect(record.hwnd, nullptr, TRUE);
            break;
        case Member::ForeColor:
            InvalidateRect(record.hwnd, nullptr, TRUE);
            break;
        case Member::Picture:
        case Member::Enabled:
        case Member::Interval:
            break;
    }
}

void Win32WindowSystem::State::apply(CommandButton& key, Member member) {
    switch (member) {
        case Member::Placement:
            place(key, key);
            break;
        case Member::Caption:
            set_text(key, key.Caption.value());
            break;
        case Member::Font:
            set_font(key, key.Font.value());
            break;
        case Member::Picture:
        case Member::BackColor:
        case Member::ForeColor:
        case Member::Enabled:
        case Member::Interval:
            break;
    }
}

// A child window at its control's place; moved only when that place changed.
void Win32WindowSystem::State::place(Control& control, const Placed& placed) {
    Shown& record = shown.at(&control);
    RECT r = rect(placed);
    if (EqualRect(&record.place, &r)) return;
    record.place = r;
    SetWindowPos(record.hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32WindowSystem::State::set_text(Control& control, const std::string& text) {
    SetWindowTextW(window(control), wide(text).c_str());
}

void Win32WindowSystem::State::set_font(Control& control, const StdFont& font) {
    if (font.Name.empty()) return;
    // Points at 96 dpi; a negative height asks for the character height, as points measure it.
    int height = -static_cast<int>(std::lround(font.Size * kPixelsPerInch / kPointsPerInch));
    int weight = font.Bold ? std::max(font.Weight, static_cast<int>(FW_BOLD)) : font.Weight;
    Shown& record = shown.at(&control);
    GdiObject<HFONT> made(CreateFontW(height, 0, 0, 0, weight, font.Italic, font.Underline,
                                      font.Strikethrough, static_cast<DWORD>(font.Charset),
                                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                      DEFAULT_PITCH | FF_DONTCARE, wide(font.Name).c_str()));
    SendMessageW(record.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(made.get()), TRUE);
    record.font = std::move(made);  // the one it replaces is no longer in use
}

// The part of a picture box its container shows: the picture box's window covers just that.
// The container would clip the rest anyway, and a window that stays put while the picture
// moves within it is what keeps a glide fast (see move_picture).
RECT Win32WindowSystem::State::shown_part(PictureBox& box) {
    RECT r = rect(box), inside{};
    RECT container{0, 0, 0, 0};
    if (HWND w = window(box.container() ? *box.container() : box.form()))
        GetClientRect(w, &container);
    IntersectRect(&inside, &r, &container);
    return inside;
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
void Win32WindowSystem::State::move_picture(PictureBox& box, bool now) {
    Shown& sketch = shown.at(&box);
    HWND hwnd = sketch.hwnd;
    Time at = runtime.clock().now();
    bool ticking = runtime.next_due().has_value();
    RECT target = shown_part(box);
    RECT& window = sketch.place;
    if (!EqualRect(&window, &target) && (now || !ticking || at - sketch.moved >= kMoveEvery)) {
        window = target;
        sketch.moved = at;
        SetWindowPos(hwnd, nullptr, target.left, target.top, target.right - target.left,
                     target.bottom - target.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    }
    RECT where = rect(box);
    if (!EqualRect(&sketch.drawn, &where) &&
        (now || !ticking || at - sketch.drawn_at >= kDrawEvery)) {
        sketch.drawn = where;
        sketch.drawn_at = at;
        if (HDC dc = GetDC(hwnd)) {
            RECT client;
            GetClientRect(hwnd, &client);
            paint(box, dc, client);
            ReleaseDC(hwnd, dc);
        }
    }
    bool behind = !EqualRect(&window, &target) || !EqualRect(&sketch.drawn, &where);
    sketch.lagging = behind ? &box : nullptr;
}

// Picture boxes whose window lags behind their state: brought up to date when due.
void Win32WindowSystem::State::settle() {
    for (auto& [control, record] : shown)
        if (record.lagging) move_picture(*record.lagging, false);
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
            RECT whole = rect(box);
            const RECT& window = shown.at(&control).place;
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
            if (auto record =
                    control && control->kind() == Kind::Form ? shown.find(control) : shown.end();
                record != shown.end() && !HIWORD(wparam)) {
                if (LOWORD(wparam) == WA_INACTIVE) {
                    if (HWND focused = GetFocus(); focused && IsChild(hwnd, focused))
                        record->second.focused = focused;
                    return 0;
                }
                HWND key = record->second.focused;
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
            auto record = label ? shown.find(label) : shown.end();
            if (record != shown.end() && record->second.brush) {
                auto& l = static_cast<Label&>(*label);  // only labels have a brush
                HDC dc = reinterpret_cast<HDC>(wparam);
                SetTextColor(dc, colour(l.ForeColor.value()));
                SetBkColor(dc, colour(l.BackColor.value()));
                return reinterpret_cast<LRESULT>(record->second.brush.get());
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
        if (top && std::find(open.begin(), open.end(), top) != open.end() &&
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
    s.shown.clear();
    if (s.timer) CloseHandle(s.timer);
    if (s.raised_period) timeEndPeriod(1);
    the_state = nullptr;
}

void Win32WindowSystem::show_form(Form& form, Form* owner_form) {
    State& s = *state_;
    HWND hwnd = s.window(form);
    if (!hwnd) {
        // An owned window stands in front of its owner, and minimises and restores with it, only
        // if it is owned from its creation. The owner's window is built for it if need be (it is
        // shown once its Load event ran).
        HWND owner = owner_form ? s.window(*owner_form) : nullptr;
        if (owner_form && !owner) owner = s.build(*owner_form, nullptr);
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

void Win32WindowSystem::destroy_form(Form& form) {
    State& s = *state_;
    HWND hwnd = s.window(form);
    if (!hwnd) return;
    std::erase(s.open, hwnd);
    // Never called from inside one of the window's own messages (clicks and closes are
    // queued), so the window can go at once. An owner goes after the windows it owns; the
    // window's fonts and brushes go after it.
    DestroyWindow(hwnd);
    for (const Control* control : form.controls()) s.shown.erase(control);
    s.shown.erase(&form);
}

void Win32WindowSystem::property_changed(Control& control, Member member) {
    // A form built but never shown has no windows yet: they are built from its state when shown.
    if (state_->window(control)) state_->apply(control, member);
}

void Win32WindowSystem::wake() {
    // Nothing to do: the loop asks the runtime for its next due tick each time round, a click
    // or close posted from a window's message is delivered right after that message, and a
    // runtime error is shown once the runtime has come back to the loop.
}

int Win32WindowSystem::run(const std::function<bool()>& until) {
    State& s = *state_;
    while (!s.quit) {
        s.runtime.run_pending();
        s.settle();
        if (!s.runtime.running() || (until && until())) break;
        if (s.wait_for_tick_or_message()) s.pump();
    }
    if (const std::optional<RuntimeError>& error = s.runtime.error()) {
        // Over the windows as the program left them, after the failing handler has unwound.
        std::wstring text = L"Run-time error '" + std::to_wstring(error->number()) + L"':\n\n" +
                            wide(error->description());
        HWND owner = s.open.empty() ? nullptr : s.open.back();
        MessageBoxW(owner, text.c_str(), kProgramTitle, MB_OK | MB_ICONEXCLAMATION);
    }
    return s.runtime.exit_code();
}

}  // namespace forms::win32
