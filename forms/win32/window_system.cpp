// The Win32 window system: native windows built from the forms' designs, clicks and a precise clock
// fed to the runtime.
#include "forms/win32/window_system.hpp"

#include <windows.h>
// windows.h first: mmsystem.h depends on it.
#include <mmsystem.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cwctype>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "forms/units.hpp"

namespace forms::win32 {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, text.data(), n);
    return text;
}

namespace {

// Windows 10 1803 and later; this MinGW's headers do not name it yet.
constexpr DWORD kHighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

constexpr const wchar_t* kFormClass = L"VostrelinForm";
constexpr const wchar_t* kFrameClass = L"VostrelinFrame";
constexpr const wchar_t* kPictureClass = L"VostrelinPicture";
constexpr const wchar_t* kOwnClasses[] = {kFormClass, kFrameClass, kPictureClass};  // forms first
constexpr const wchar_t* kProgramTitle = L"Vostrelin";
constexpr UINT_PTR kModalTimer = 1;
// How far the loop's repeating timer may wake it before the runtime asked to be woken, or after
// its own firing, and still be trusted to keep the pictures' pace (see set_timer).
constexpr Time kPictureSlack = std::chrono::milliseconds(4);
constexpr DWORD kFormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), n, nullptr, nullptr);
    return utf8;
}

// A failed call and the system's reason for it, for a SetupError.
std::string failure(const char* call, DWORD error) {
    wchar_t* reason = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&reason), 0, nullptr);
    std::wstring text = reason ? reason : L"no reason given";
    LocalFree(reason);
    // The system's messages end their line; ours is one line.
    while (!text.empty() && std::iswspace(text.back())) text.pop_back();
    return std::string(call) + " failed: " + narrow(text) + " (error " + std::to_string(error) +
           ")";
}

COLORREF colour(Color c) {
    return RGB(c.red, c.green, c.blue);
}

RECT to_rect(const PixelArea& a) {
    return {a.left, a.top, a.left + a.width, a.top + a.height};
}

// A form's window: the design holds the client area, the window around it is larger by its
// frame and caption.
RECT window_rect(const Form& form) {
    RECT r = to_rect(to_pixels(form));
    AdjustWindowRectEx(&r, kFormStyle, FALSE, 0);
    return r;
}

// The window class and style of each kind of control that has a child window.
struct ChildClass {
    const wchar_t* name;
    DWORD style;
};
// A frame without a border: a plain rectangle in its colour that clips its children.
ChildClass child_class(const Frame&) {
    return {kFrameClass, WS_CLIPCHILDREN};
}
ChildClass child_class(const PictureBox&) {
    return {kPictureClass, 0};
}
ChildClass child_class(const Label&) {
    return {L"STATIC", SS_LEFT | SS_NOPREFIX};
}
ChildClass child_class(const CommandButton&) {
    return {L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP};
}

// Lambdas for forms::visit, each taking its own kind of control; one taking Control& catches
// the other kinds.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// A timer is the one kind of control without a window.
template <class C>
constexpr bool kHasWindow = !std::is_same_v<C, Timer>;

Control* control_of(HWND hwnd) {
    return reinterpret_cast<Control*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Copies part of a picture to a device context pixel for pixel: `area` in the context, from the
// picture's (x, y) on. The picture is drawn straight from its decoded pixels, converted part by
// part into the layout GDI draws from as windows need it. Only the visible part is ever
// converted: a whole converted copy of the film would double the program's largest piece of
// memory. The part goes as 32-bit pixels, the layout of a window's surface, which GDI then
// copies as it is (24-bit pixels cost it a conversion of its own), from a buffer kept between
// draws: a glide draws sixty times a second, and a fresh buffer each time cost more in page
// faults than the conversion itself.
void draw(HDC dc, const Picture& picture, const RECT& area, int x, int y) {
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows from the top, as the picture holds them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Windows draw on the thread that made them: one buffer per thread.
    thread_local std::vector<std::uint32_t> bits;
    bits.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    std::uint32_t* out = bits.data();
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* in = picture.pixel(x, y + row);
        for (int column = 0; column < width; ++column, in += 3)
            *out++ = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    }
    SetDIBitsToDevice(dc, area.left, area.top, static_cast<DWORD>(width),
                      static_cast<DWORD>(height), 0, 0, 0, static_cast<UINT>(height), bits.data(),
                      &info, DIB_RGB_COLORS);
}

void fill(HDC dc, const RECT& r, COLORREF c) {
    if (IsRectEmpty(&r)) return;
    // ExtTextOut with an opaque rectangle fills without creating a brush.
    SetBkColor(dc, c);
    ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

// What one of the window system's own windows shows: a picture at its own size from the
// top-left corner of `picture_area`, `back` where the picture does not reach inside that area,
// `around` outside it; all in the window's own coordinates.
struct Look {
    const Picture* picture = nullptr;
    RECT picture_area{0, 0, 1 << 20, 1 << 20};
    COLORREF back = GetSysColor(COLOR_BTNFACE);
    COLORREF around = GetSysColor(COLOR_BTNFACE);
};

// Paints `area` of a window; only the part of the picture that needs painting is copied, and
// each pixel is painted once, so nothing flickers between a fill and the picture over it.
void paint_look(HDC dc, const RECT& area, const Look& look) {
    RECT drawn{};
    if (look.picture) {
        const RECT& at = look.picture_area;
        RECT bits{at.left, at.top, at.left + look.picture->width, at.top + look.picture->height};
        IntersectRect(&bits, &bits, &at);
        IntersectRect(&drawn, &bits, &area);
        draw(dc, *look.picture, drawn, drawn.left - at.left, drawn.top - at.top);
    }
    int saved = SaveDC(dc);
    if (!IsRectEmpty(&drawn)) ExcludeClipRect(dc, drawn.left, drawn.top, drawn.right, drawn.bottom);
    RECT back_area{};
    IntersectRect(&back_area, &look.picture_area, &area);
    fill(dc, back_area, look.back);
    ExcludeClipRect(dc, back_area.left, back_area.top, back_area.right, back_area.bottom);
    fill(dc, area, look.around);
    RestoreDC(dc, saved);
}

// The colour a control shows where nothing is drawn on it.
COLORREF background(const Frame& frame) {
    return colour(frame.BackColor.value());
}
COLORREF background(const Control&) {
    return GetSysColor(COLOR_BTNFACE);
}

// GDI objects this window system made, deleted when their owner lets go of them.
struct DeleteGdiObject {
    void operator()(void* object) const { DeleteObject(object); }
};
template <class Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, DeleteGdiObject>;

struct CloseKernelHandle {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using KernelHandle = std::unique_ptr<void, CloseKernelHandle>;

// What the window system keeps for each control it shows: one kind of record for each kind of
// control, holding what that kind needs.
template <class C>
struct Record;

template <>
struct Record<Form> {
    HWND hwnd = nullptr;
    Form* owner = nullptr;   // the form whose window owns this one, as the runtime decided
    HWND focused = nullptr;  // the key that had the focus when the window was last left
    // The runtime has shown the form: its window is on the screen, or waits for its owner's.
    bool show_asked = false;
};

template <>
struct Record<Frame> {
    HWND hwnd = nullptr;
};

template <>
struct Record<PictureBox> {
    HWND hwnd = nullptr;
    RECT window_area{};  // where its window stands in its container
    // Where the picture stands in the window's pixels, all of them drawn there; none when they
    // are not known to be.
    std::optional<PixelArea> drawn;
    bool lagging = false;  // its window is behind its state (see move_picture)
};

template <>
struct Record<Label> {
    HWND hwnd = nullptr;
    GdiObject<HFONT> font;    // handed to its window
    GdiObject<HBRUSH> brush;  // its background, handed to its window as it paints
    PixelArea place;          // where its window was last put
};

template <>
struct Record<CommandButton> {
    HWND hwnd = nullptr;
    GdiObject<HFONT> font;
    PixelArea place;
};

template <class C>
using Records = std::map<C*, Record<C>>;

// Destroys a form's window. DestroyWindow hides a visible window first, and Wine without a
// window manager then waits two seconds for a withdrawn state that nobody sends: the loop, and
// a glide with it, would stall. With its visible style taken off first, the window is not
// hidden, only destroyed, and its X window goes with it all the same. Windows below then paint
// the place where it stood, as they would after a hide.
void destroy_form_window(HWND hwnd) {
    RECT place;
    GetWindowRect(hwnd, &place);
    const bool visible = IsWindowVisible(hwnd);
    SetWindowLongPtrW(hwnd, GWL_STYLE, GetWindowLongPtrW(hwnd, GWL_STYLE) & ~WS_VISIBLE);
    DestroyWindow(hwnd);
    if (visible) RedrawWindow(nullptr, &place, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

}  // namespace

struct Win32WindowSystem::State {
    Runtime& runtime;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    std::tuple<Records<Form>, Records<Frame>, Records<PictureBox>, Records<Label>,
               Records<CommandButton>>
        records;
    std::vector<const wchar_t*> registered;  // the window classes registered here
    KernelHandle timer;
    // Work other threads post for the loop, and the event that wakes it for that work.
    KernelHandle posted;
    std::mutex posting;
    std::vector<std::function<void()>> posted_work;
    bool raised_period = false;
    // The timer repeating every picture while ticks come faster than pictures: it fires at
    // `start` and every picture after; `woke` is when it last woke the loop.
    struct PictureTimer {
        Time start;
        std::optional<Time> woke;
    };
    std::optional<PictureTimer> picture_timer;
    bool timer_repeats = false;  // set to repeat, and not cancelled since
    bool quit = false;
    bool in_pass = false;  // the runtime delivers events: picture boxes wait for its end
    // A failure inside a window procedure, passed on from the loop: an exception must not
    // unwind through the system's code that called the procedure.
    std::exception_ptr failed;

    explicit State(Runtime& r) : runtime(r) {}
    ~State();

    template <class C>
    Records<C>& all() {
        return std::get<Records<C>>(records);
    }
    template <class C>
    Record<C>* find(C& control) {
        auto& kind = all<C>();
        auto it = kind.find(&control);
        return it == kind.end() ? nullptr : &it->second;
    }
    HWND window(Control& control);
    bool is_form_window(HWND hwnd);

    void register_classes();
    void make_timer(const TimerMaker& make);
    void check_display();
    HWND create(const wchar_t* window_class, const std::wstring& text, DWORD style, const RECT& r,
                HWND parent, Control* control);
    Record<Form>& build(Form& form, Form* owner);
    void build(Control& control, HWND parent);
    template <class C>
    void build_child(C& control, HWND parent);
    void put_on_screen(Form& form, Record<Form>& record);
    void forget_controls(Form& form);
    // Mirror one stored property of a control in the window that shows it.
    void apply(Control& control, Member member);
    void apply(Form& form, Member member);
    void apply(Timer&, Member) {}  // no window
    void apply(Frame& frame, Member member);
    void apply(PictureBox& box, Member member);
    void apply(Label& label, Member member);
    void apply(CommandButton& key, Member member);
    template <class C>
    void place(C& control);
    void set_text(Control& control, const std::string& text);
    template <class C>
    void set_font(C& control, const StdFont& font);
    RECT part_in_view(PictureBox& box);
    void move_picture(PictureBox& box);
    void settle();
    void pass();
    void paint(Form& form, HDC dc, const RECT& area);
    void paint(Frame& frame, HDC dc, const RECT& area);
    void paint(PictureBox& box, HDC dc, const RECT& area);
    void paint(Control&, HDC, const RECT&) {}  // Windows' own controls paint themselves
    HBRUSH label_colours(Label& label, HDC dc);
    bool activated(Form& form, HWND hwnd, WPARAM wparam);
    void destroyed_from_outside(Form& form);
    void show_error(const RuntimeError& error);
    void wait();
    bool set_timer(Time now, Time wake, bool pictures);
    void run_posted();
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
    if (the_state && !the_state->failed) {
        try {
            return the_state->handle(hwnd, message, wparam, lparam);
        } catch (...) {
            the_state->failed = std::current_exception();
        }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

Win32WindowSystem::State::~State() {
    for (const wchar_t* name : registered) UnregisterClassW(name, instance);
    if (raised_period) timeEndPeriod(1);
    if (the_state == this) the_state = nullptr;
}

HWND Win32WindowSystem::State::window(Control& control) {
    return visit(control, [&](auto& c) -> HWND {
        if constexpr (kHasWindow<std::remove_cvref_t<decltype(c)>>) {
            auto* record = find(c);
            return record ? record->hwnd : nullptr;
        } else {
            return nullptr;
        }
    });
}

bool Win32WindowSystem::State::is_form_window(HWND hwnd) {
    return std::any_of(all<Form>().begin(), all<Form>().end(),
                       [&](const auto& form) { return form.second.hwnd == hwnd; });
}

// ---- setting up ---------------------------------------------------------------------------

void Win32WindowSystem::State::register_classes() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = window_procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // Icon group 1 of the program's resources, on the forms only (the first class); a program
    // without one gets the default.
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    for (const wchar_t* name : kOwnClasses) {
        wc.lpszClassName = name;
        // A picture box is drawn sixty times a second while the film glides: a device context
        // of its own keeps its visible region between draws, where a shared one asks Wine's
        // server for it on every GetDC.
        wc.style = name == kPictureClass ? CS_OWNDC : 0;
        if (!RegisterClassExW(&wc)) throw SetupError(failure("RegisterClassExW", GetLastError()));
        registered.push_back(name);
        wc.hIcon = wc.hIconSm = nullptr;
    }
}

void Win32WindowSystem::State::make_timer(const TimerMaker& make) {
    if (make) {
        timer.reset(make());
    } else {
        // A high-resolution waitable timer wakes for the tick; the stock window timer ticks only
        // every 10 to 16 ms. Older Windows lacks it: a plain one, with the system's timer period
        // at 1 ms.
        timer.reset(
            CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS));
        if (!timer) {
            raised_period = timeBeginPeriod(1) == TIMERR_NOERROR;
            timer.reset(CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS));
        }
    }
    if (!timer) throw SetupError(failure("CreateWaitableTimerExW", GetLastError()));
}

// Every other call works without a display under Wine (the screen, its device context and its
// monitors are all there); only a top-level window cannot be created. So one is, at once, and
// the program ends before it starts rather than once its first form is shown.
void Win32WindowSystem::State::check_display() {
    destroy_form_window(create(kFormClass, L"", kFormStyle, RECT{}, nullptr, nullptr));
}

// Creates a window, or says why it could not. Without a display Wine's CreateWindowExW fails
// and gives no reason at all (the last error stays 0): that alone is taken for "no display";
// every other failure comes with its own reason.
HWND Win32WindowSystem::State::create(const wchar_t* window_class, const std::wstring& text,
                                      DWORD style, const RECT& r, HWND parent, Control* control) {
    SetLastError(ERROR_SUCCESS);
    HWND hwnd =
        CreateWindowExW(0, window_class, text.c_str(), style, r.left, r.top, r.right - r.left,
                        r.bottom - r.top, parent, nullptr, instance, control);
    if (hwnd) return hwnd;
    const DWORD error = GetLastError();
    if (error == ERROR_SUCCESS) throw NoDisplay();
    throw SetupError(failure("CreateWindowExW", error));
}

// ---- building windows ---------------------------------------------------------------------

Record<Form>& Win32WindowSystem::State::build(Form& form, Form* owner) {
    // An owned window stands in front of its owner, and minimises and restores with it, only
    // if it is owned from its creation.
    Record<Form>* owner_record = owner ? find(*owner) : nullptr;
    HWND owner_window = owner_record ? owner_record->hwnd : nullptr;
    HWND hwnd = create(kFormClass, widen(form.Caption.value()), kFormStyle, window_rect(form),
                       owner_window, &form);
    Record<Form>& record = all<Form>()[&form] = {hwnd, owner};
    for (Member member : kEveryMember) apply(form, member);
    // Controls come in creation order, so a container is built before what it contains.
    for (Control* control : form.controls())
        if (HWND parent = window(control->container() ? *control->container() : form))
            build(*control, parent);
    // Tab walks sibling windows from the top of their stacking order down: the keys go to the
    // bottom one after the other in the design's order.
    for (CommandButton* key : tab_order(form))
        SetWindowPos(window(*key), HWND_BOTTOM, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return record;
}

void Win32WindowSystem::State::build(Control& control, HWND parent) {
    visit(control, [&](auto& c) {
        if constexpr (requires { child_class(c); }) build_child(c, parent);
    });
}

template <class C>
void Win32WindowSystem::State::build_child(C& control, HWND parent) {
    const ChildClass kind = child_class(control);
    HWND hwnd = create(kind.name, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | kind.style, RECT{},
                       parent, &control);
    // Windows' own classes take no creation parameter; every window names its control.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&control));
    all<C>()[&control].hwnd = hwnd;
    for (Member member : kEveryMember) apply(control, member);
}

// A form's window goes on the screen when its form is shown, but not before its owner's: then
// the windows it owns that were waiting for it follow, in front of it. An owned window mapped
// while its owner is not on the screen would need hiding and showing again for an X window
// manager to link it to its owner, and Wine without a window manager waits two seconds on
// every hide.
void Win32WindowSystem::State::put_on_screen(Form& form, Record<Form>& record) {
    Record<Form>* owner = record.owner ? find(*record.owner) : nullptr;
    if (owner && !IsWindowVisible(owner->hwnd)) return;
    ShowWindow(record.hwnd, SW_SHOW);
    for (auto& [owned_form, owned] : all<Form>())
        if (owned.owner == &form && owned.show_asked && !IsWindowVisible(owned.hwnd))
            ShowWindow(owned.hwnd, SW_SHOWNA);
    UpdateWindow(record.hwnd);
}

// The records of a form's controls, once their windows are gone: their fonts and brushes go
// after the windows that used them.
void Win32WindowSystem::State::forget_controls(Form& form) {
    for (Control* control : form.controls())
        visit(*control, [&](auto& c) {
            using C = std::remove_cvref_t<decltype(c)>;
            if constexpr (kHasWindow<C>) all<C>().erase(&c);
        });
}

// ---- mirroring properties -----------------------------------------------------------------

void Win32WindowSystem::State::apply(Control& control, Member member) {
    visit(control, [&](auto& c) { apply(c, member); });
}

void Win32WindowSystem::State::apply(Form& form, Member member) {
    switch (member) {
        case Member::Placement: {
            RECT r = window_rect(form);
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
            place(frame);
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
            move_picture(box);
            break;
        case Member::Picture:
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
    Record<Label>& record = *find(label);
    switch (member) {
        case Member::Placement:
            place(label);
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
            place(key);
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
template <class C>
void Win32WindowSystem::State::place(C& control) {
    Record<C>& record = *find(control);
    const PixelArea area = to_pixels(control);
    if constexpr (requires { record.place; }) {
        if (record.place == area) return;
        record.place = area;
    }
    SetWindowPos(record.hwnd, nullptr, area.left, area.top, area.width, area.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32WindowSystem::State::set_text(Control& control, const std::string& text) {
    SetWindowTextW(window(control), widen(text).c_str());
}

template <class C>
void Win32WindowSystem::State::set_font(C& control, const StdFont& font) {
    if (font.Name.empty()) return;
    // A negative height asks for the character height, as points measure it.
    const int height = -points_to_pixels(font.Size);
    const int weight = font.Bold ? std::max(font.Weight, static_cast<int>(FW_BOLD)) : font.Weight;
    Record<C>& record = *find(control);
    GdiObject<HFONT> made(CreateFontW(height, 0, 0, 0, weight, font.Italic, font.Underline,
                                      font.Strikethrough, static_cast<DWORD>(font.Charset),
                                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                      DEFAULT_PITCH | FF_DONTCARE, widen(font.Name).c_str()));
    SendMessageW(record.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(made.get()), TRUE);
    record.font = std::move(made);  // the one it replaces is no longer in use
}

// The part of a picture box its container shows: the picture box's window covers just that.
// The container would clip the rest anyway, and a window that stays put while the picture
// moves within it is what keeps a glide fast (see move_picture).
RECT Win32WindowSystem::State::part_in_view(PictureBox& box) {
    RECT whole = to_rect(to_pixels(box)), in_view{}, container{};
    if (HWND w = window(box.container() ? *box.container() : box.form()))
        GetClientRect(w, &container);
    IntersectRect(&in_view, &whole, &container);
    return in_view;
}

// A glide changes the film's Top every millisecond. Moving a window costs about a millisecond
// on Wine (SetWindowPos, then a repaint), which would make ticks late and the glide slow;
// drawing the film's visible part straight into its window costs a tenth of that. So the
// picture box's window covers the part of the picture its container shows, the picture is
// drawn within it where its state puts it (paint() works from the state, not from the window),
// and the window itself moves only when that part changes shape (at the film's end). Within a
// pass of the runtime, which delivers every tick due since the last picture, nobody sees the
// film's places in between: it is moved and drawn once, after the pass (see pass()), and so at
// the picture pace the loop wakes at, and at rest exactly where its state says.
void Win32WindowSystem::State::move_picture(PictureBox& box) {
    Record<PictureBox>& record = *find(box);
    record.lagging = true;
    if (!in_pass) settle();
}

// Picture boxes whose window lags behind their state, brought up to date. A glide moves the film
// a few rows a picture: what the window shows already is shifted by as much, and only the rows
// it uncovers are drawn, a tenth of the window (converting every pixel of it cost a glide more
// than all its ticks). The shift works from the window's own pixels, so only a window drawn
// whole at a known place is shifted (see paint()).
void Win32WindowSystem::State::settle() {
    for (auto& [box, record] : all<PictureBox>()) {
        if (!record.lagging) continue;
        record.lagging = false;
        const RECT target = part_in_view(*box);
        const bool reshaped = !EqualRect(&record.window_area, &target);
        if (reshaped) {
            record.window_area = target;
            record.drawn.reset();  // a window of another shape: its pixels say nothing
            SetWindowPos(record.hwnd, nullptr, target.left, target.top,
                         target.right - target.left, target.bottom - target.top,
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
        }
        const PixelArea where = to_pixels(*box);
        if (record.drawn == where) continue;
        HDC dc = GetDC(record.hwnd);
        if (!dc) continue;
        RECT stale;
        GetClientRect(record.hwnd, &stale);
        const int shift = record.drawn ? where.top - record.drawn->top : 0;
        const PixelArea shifted = record.drawn ? PixelArea{record.drawn->left, where.top,
                                                           record.drawn->width,
                                                           record.drawn->height}
                                               : PixelArea{};
        // What the window could not shift (a part out of sight, say) comes back as stale too.
        if (shifted == where && std::abs(shift) < stale.bottom - stale.top)
            ScrollDC(dc, 0, shift, &stale, &stale, nullptr, &stale);
        record.drawn = where;
        paint(*box, dc, stale);
        ReleaseDC(record.hwnd, dc);
        if (reshaped) {
            // The window was just drawn whole: the repaint its reshaping asked for would draw it
            // all again, and the container's part it uncovered would be painted only after
            // another wake-up of the loop (at the film's end, one more a picture). Both are
            // settled here, in this pass.
            ValidateRect(record.hwnd, nullptr);
            UpdateWindow(GetParent(record.hwnd));
        }
    }
}

// One pass of the runtime, then the picture boxes it moved drawn once.
void Win32WindowSystem::State::pass() {
    const bool outer = std::exchange(in_pass, true);
    runtime.run_pending();
    in_pass = outer;
    if (!outer) settle();
}

// ---- painting ---------------------------------------------------------------------------

// A form draws its picture from its top-left corner.
void Win32WindowSystem::State::paint(Form& form, HDC dc, const RECT& area) {
    const std::string& picture = form.Picture.value();
    paint_look(dc, area, {.picture = picture.empty() ? nullptr : runtime.picture(picture)});
}

void Win32WindowSystem::State::paint(Frame& frame, HDC dc, const RECT& area) {
    paint_look(dc, area, {.back = background(frame), .around = background(frame)});
}

// The window covers the part the container showed when it last moved; the picture stands where
// its state says now. Rows of the window outside it show the container.
void Win32WindowSystem::State::paint(PictureBox& box, HDC dc, const RECT& area) {
    const PixelArea where = to_pixels(box);
    Record<PictureBox>& record = *find(box);
    // Part of the window painted at a place it was not drawn whole at (the system asked for it
    // in the middle of a glide): settle() draws it whole again rather than shift it.
    if (record.drawn != where) {
        record.drawn.reset();
        record.lagging = true;
    }
    RECT whole = to_rect(where);
    const RECT& window_area = record.window_area;
    OffsetRect(&whole, -window_area.left, -window_area.top);
    const std::string& name = box.Picture.value();
    const Picture* picture = name.empty() ? nullptr : runtime.picture(name);
    Control& container = box.container() ? *box.container() : box.form();
    const COLORREF around = visit(container, [](auto& c) { return background(c); });
    // A picture still being decoded shows as nothing at all, the container's colour, never as
    // the box's own colour or another part of a picture: it comes (add_picture) once it is there.
    const bool coming = picture == nullptr && !name.empty();
    paint_look(dc, area,
               {.picture = picture,
                .picture_area = whole,
                .back = coming ? around : colour(box.BackColor.value()),
                .around = around});
}

HBRUSH Win32WindowSystem::State::label_colours(Label& label, HDC dc) {
    SetTextColor(dc, colour(label.ForeColor.value()));
    SetBkColor(dc, colour(label.BackColor.value()));
    return find(label)->brush.get();
}

// ---- messages ---------------------------------------------------------------------------

// The focus comes back to the key that had it when the window was left, the first key the first
// time; true when the focus is dealt with. A window without keys keeps the focus itself.
bool Win32WindowSystem::State::activated(Form& form, HWND hwnd, WPARAM wparam) {
    Record<Form>* record = find(form);
    if (!record || HIWORD(wparam)) return false;
    if (LOWORD(wparam) == WA_INACTIVE) {
        if (HWND focused = GetFocus(); focused && IsChild(hwnd, focused)) record->focused = focused;
        return true;
    }
    HWND key = record->focused;
    if (!key || !IsChild(hwnd, key)) key = GetNextDlgTabItem(hwnd, nullptr, FALSE);
    if (!key || !(GetWindowLongPtrW(key, GWL_STYLE) & WS_TABSTOP)) return false;
    SetFocus(key);
    return true;
}

// A form's window destroyed by someone else than this window system (whose own destroying
// forgets the form first): the form is closed, as by its close box.
void Win32WindowSystem::State::destroyed_from_outside(Form& form) {
    if (!find(form)) return;
    all<Form>().erase(&form);
    forget_controls(form);
    runtime.post_close(form);
}

LRESULT Win32WindowSystem::State::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    Control* control = control_of(hwnd);
    auto as_form = [&](auto&& f) {
        if (control) visit(*control, Overloaded{f, [](Control&) {}});
    };
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            if (control) visit(*control, [&](auto& c) { paint(c, dc, ps.rcPaint); });
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT covers every pixel
        case WM_ACTIVATE: {
            bool focused = false;
            as_form([&](Form& form) { focused = activated(form, hwnd, wparam); });
            if (focused) return 0;
            break;
        }
        case WM_CLOSE:
            // The runtime unloads the form, which destroys the window.
            as_form([&](Form& form) { runtime.post_close(form); });
            return 0;
        case WM_NCDESTROY:
            as_form([&](Form& form) { destroyed_from_outside(form); });
            break;
        case WM_COMMAND:
            if (HIWORD(wparam) == BN_CLICKED && lparam) {
                // Every click goes to the runtime, which drops it while the form is disabled.
                if (Control* key = control_of(reinterpret_cast<HWND>(lparam)))
                    visit(*key, Overloaded{[&](CommandButton& k) { runtime.post_click(k); },
                                           [](Control&) {}});
                return 0;
            }
            break;
        case WM_CTLCOLORSTATIC:
            if (Control* label = control_of(reinterpret_cast<HWND>(lparam))) {
                HDC dc = reinterpret_cast<HDC>(wparam);
                HBRUSH brush =
                    visit(*label, Overloaded{[&](Label& l) { return label_colours(l, dc); },
                                             [](Control&) -> HBRUSH { return nullptr; }});
                if (brush) return reinterpret_cast<LRESULT>(brush);
            }
            break;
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
                pass();
                return 0;
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// ---- the clock --------------------------------------------------------------------------

// Sleeps until the runtime needs the loop for its timers (next_wake(): the next picture while
// ticks come faster than pictures), or until a message arrives or another thread posts work, then
// deals with what woke it. Every wake-up costs a round trip to Wine's server, so the loop wakes
// for nothing else: the ticks that fell due meanwhile are delivered on waking, in order, and
// keep their schedule. The waitable timer wakes precisely; the wait's own timeout, in whole
// milliseconds, wakes the loop too, should the timer not be set: a lost timer then costs
// precision, never the glide.
void Win32WindowSystem::State::wait() {
    DWORD timeout = INFINITE;
    bool timer_set = false;
    if (std::optional<Time> wake = runtime.next_wake()) {
        const Time now = runtime.clock().now();
        const Time left = *wake - now;
        if (left > Time::zero()) {
            timeout =
                static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
            const std::optional<Time> due = runtime.next_due();
            timer_set = set_timer(now, *wake, due && *due < *wake);
        } else {
            timeout = 0;  // ticks are already due: only look for messages on the way
        }
    } else if (timer_repeats) {
        // At rest the timer must not go on firing in Wine's server sixty times a second.
        CancelWaitableTimer(timer.get());
        timer_repeats = false;
        picture_timer.reset();
    }
    // The posted work's event first: with messages always waiting, it still gets its turn.
    HANDLE handles[] = {posted.get(), timer.get()};
    const DWORD count = timer_set ? 2 : 1;
    const DWORD woke = MsgWaitForMultipleObjectsEx(count, handles, timeout, QS_ALLINPUT,
                                                   MWMO_INPUTAVAILABLE);
    // Woken by anything but the timer, the loop no longer knows whether the timer is signalled
    // already (the timeout raced it, say): it is set afresh next time, which clears that.
    if (picture_timer) {
        if (timer_set && woke == WAIT_OBJECT_0 + 1)
            picture_timer->woke = runtime.clock().now();
        else
            picture_timer.reset();
    }
    if (woke == WAIT_OBJECT_0 + count) pump();
    if (woke == WAIT_OBJECT_0) run_posted();
}

// Arms the timer for `wake`; false when it cannot be. While ticks come faster than pictures
// (`pictures`), the loop wakes once a picture for as long as they run, and setting the timer on
// every wake-up made a third of the loop's requests to Wine's server: the timer then repeats by
// itself every picture, and is left alone while its next firing comes a little before `wake`
// (the picture is then shown that much sooner; every tick still comes in order, with the first
// pass after its due time). Set afresh whenever the loop cannot be sure of that firing: woken by
// anything else, woken late, or a pass that lasted until the next firing.
bool Win32WindowSystem::State::set_timer(Time now, Time wake, bool pictures) {
    if (pictures && picture_timer && picture_timer->woke) {
        const PictureTimer& t = *picture_timer;
        constexpr Time pace = Runtime::kPicturePace;
        // The firing that woke the loop, and the one after it, on the timer's own schedule.
        const Time woke_since = *t.woke - t.start;
        const Time taken = t.start + (woke_since / pace) * pace;
        const Time next = taken + pace;
        if (woke_since >= Time::zero() && *t.woke - taken <= kPictureSlack && next > now &&
            next <= wake && wake - next <= kPictureSlack) {
            picture_timer->woke.reset();
            return true;
        }
    }
    // Relative due times are negative, in 100 ns units.
    const Time left = wake - now;
    LARGE_INTEGER when;
    when.QuadPart = -static_cast<LONGLONG>((left.count() + 99) / 100);
    const LONG period = pictures ? static_cast<LONG>(
                                       std::chrono::ceil<std::chrono::milliseconds>(
                                           Runtime::kPicturePace)
                                           .count())
                                 : 0;
    picture_timer.reset();
    if (!SetWaitableTimer(timer.get(), &when, period, nullptr, nullptr, FALSE)) return false;
    if (pictures) picture_timer = PictureTimer{.start = wake, .woke = std::nullopt};
    timer_repeats = pictures;
    return true;
}

// Work other threads posted: taken out of the list first, since it may post again.
void Win32WindowSystem::State::run_posted() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(posting);
        work.swap(posted_work);
    }
    for (auto& task : work) task();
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
        if (top && is_form_window(top) && IsDialogMessageW(top, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Over the windows as the program left them, after the failing handler has unwound. The box is
// modal to every window of the program, not to its owner alone: a click on another form would
// activate that form, and the box would no longer take Return.
void Win32WindowSystem::State::show_error(const RuntimeError& error) {
    std::vector<HWND> disabled;
    for (auto& [form, record] : all<Form>())
        if (EnableWindow(record.hwnd, FALSE) == FALSE) disabled.push_back(record.hwnd);
    Form* startup = runtime.startup();
    Record<Form>* owner = startup ? find(*startup) : nullptr;
    MessageBoxW(owner && IsWindowVisible(owner->hwnd) ? owner->hwnd : nullptr,
                widen(error.report()).c_str(), kProgramTitle, MB_OK | MB_ICONEXCLAMATION);
    for (HWND hwnd : disabled) EnableWindow(hwnd, TRUE);
}

// ---- the runtime's calls ----------------------------------------------------------------

Win32WindowSystem::Win32WindowSystem(Runtime& runtime, TimerMaker make_timer)
    : state_(std::make_unique<State>(runtime)) {
    State& s = *state_;
    s.register_classes();
    s.check_display();
    s.make_timer(make_timer);
    // Set by post(), taken by the loop's wait.
    s.posted.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!s.posted) throw SetupError(failure("CreateEventW", GetLastError()));
    the_state = &s;
    runtime.set_window_system(this);
}

Win32WindowSystem::~Win32WindowSystem() {
    State& s = *state_;
    s.runtime.set_window_system(nullptr);
    // From here on the windows' messages are the system's: none is a close from outside.
    the_state = nullptr;
    // Every window built goes, shown or not; the windows a form owns before it (the runtime's
    // forms are owned by the startup form, one level deep), so that none goes along with its
    // owner, hidden first (see destroy_form_window).
    for (bool owned : {true, false})
        for (auto& [form, record] : s.all<Form>())
            if ((record.owner != nullptr) == owned) destroy_form_window(record.hwnd);
}

void Win32WindowSystem::show_form(Form& form, Form* owner) {
    State& s = *state_;
    Record<Form>* record = s.find(form);
    if (!record) {
        // The owner's window is built for it if need be; it goes on the screen when its own
        // form is shown (see put_on_screen).
        if (owner && !s.find(*owner)) s.build(*owner, nullptr);
        record = &s.build(form, owner);
    }
    record->show_asked = true;
    s.put_on_screen(form, *record);
}

void Win32WindowSystem::destroy_form(Form& form) {
    State& s = *state_;
    Record<Form>* record = s.find(form);
    if (!record) return;
    HWND hwnd = record->hwnd;
    // Never called from inside one of the window's own messages (clicks and closes are
    // queued), so the window can go at once. Forgotten first, so that its WM_NCDESTROY is not
    // taken for a close from outside.
    s.all<Form>().erase(&form);
    destroy_form_window(hwnd);
    s.forget_controls(form);
}

void Win32WindowSystem::property_changed(Control& control, Member member) {
    // A form whose windows are not built yet gets them from its whole state when they are.
    if (state_->window(control)) state_->apply(control, member);
}

void Win32WindowSystem::wake() {
    // Nothing to do: the loop asks the runtime when it next needs waking each time round, a click
    // or close posted from a window's message is delivered right after that message, and a
    // runtime error is shown once the runtime has come back to the loop.
}

void Win32WindowSystem::post(std::function<void()> task) {
    State& s = *state_;
    {
        std::lock_guard lock(s.posting);
        s.posted_work.push_back(std::move(task));
    }
    SetEvent(s.posted.get());
}

int Win32WindowSystem::run(const std::function<bool()>& until) {
    State& s = *state_;
    while (!s.quit) {
        s.pass();
        if (!s.runtime.running() || (until && until())) break;
        s.wait();
        if (s.failed) std::rethrow_exception(std::exchange(s.failed, nullptr));
    }
    if (const std::optional<RuntimeError>& error = s.runtime.error()) s.show_error(*error);
    return s.runtime.exit_code();
}

}  // namespace forms::win32
