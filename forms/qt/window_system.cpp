// The Qt window system: windows built from the forms' designs, native clicks and real time fed to
// the runtime.
#include "forms/qt/window_system.hpp"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "forms/qt/widgets.hpp"

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace forms::qt {

using namespace std::chrono_literals;

namespace {

// How long a picture box's new position may wait before it is shown: about one frame of a
// 60 Hz screen. Moving the widget on every 1 ms tick would repaint and send the visible film
// to the display server a thousand times a second.
constexpr std::chrono::milliseconds kMovePace = 16ms;

// What Qt says while it opens the display, held back until we know whether it gave up.
QtMessageHandler previous_handler = nullptr;
std::vector<std::pair<QtMsgType, QString>> held_messages;

void on_opening_message(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt aborts (and dumps core) after a fatal message; one line and a plain exit serve better.
        // Its first warning names the cause ("could not connect to display :5").
        const QString why =
            held_messages.empty() ? text.section('\n', 0, 0) : held_messages.front().second;
        std::fprintf(stderr, "vostrelin: no display to open windows on: %s\n", qUtf8Printable(why));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }
    (void)context;
    held_messages.emplace_back(type, text);
}

// An X window manager (openbox among them) links an owned window to its owner only if the owner
// is already on the screen when it reads the hint, which Qt writes when the owned window is first
// mapped, before its owner. So the hint is written again once the owner is mapped.
void restate_owner(const QWidget& owned, const QWidget& owner) {
#if QT_CONFIG(xcb)
    // Another platform keeps the owner Qt gave it (the offscreen one may talk X too, but its
    // windows are none).
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    const auto target = static_cast<xcb_window_t>(owner.winId());
    xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE,
                        static_cast<xcb_window_t>(owned.winId()), XCB_ATOM_WM_TRANSIENT_FOR,
                        XCB_ATOM_WINDOW, 32, 1, &target);
    xcb_flush(x11->connection());
#else
    (void)owned, (void)owner;
#endif
}

}  // namespace

std::unique_ptr<QApplication> open_application(int& argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(
            stderr,
            "vostrelin: no display to open windows on (DISPLAY and WAYLAND_DISPLAY are not set)\n");
        return nullptr;
    }
    // Point sizes in Qt's own texts (the error box) map at the designs' 96 dpi.
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI")) qputenv("QT_FONT_DPI", "96");
    held_messages.clear();
    previous_handler = qInstallMessageHandler(on_opening_message);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous_handler);
    for (const auto& [type, text] : held_messages)
        if (previous_handler) previous_handler(type, QMessageLogContext(), text);
    held_messages.clear();
    QApplication::setStyle("Windows");
    // Only the runtime knows when the program ends: a hidden form may be reloaded, a visible
    // one may still be about to close.
    QApplication::setQuitOnLastWindowClosed(false);
    return app;
}

QtWindowSystem::QtWindowSystem(Runtime& runtime) : runtime_(runtime) {
#ifdef __linux__
    // Linux lets a sleep of this thread end up to 50 us late by default so that wake-ups can
    // be grouped; a 1 ms timer wants them as close to the due time as the machine can.
    prctl(PR_SET_TIMERSLACK, 1UL);
#endif
    wake_timer_.setSingleShot(true);
    wake_timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wake_timer_, &QTimer::timeout, &context_, [this] { pump(); });
    // Started by the first move and never restarted by later ones, so a glide shows a new
    // position every period and its last one at most a period after it was set.
    move_timer_.setSingleShot(true);
    move_timer_.setTimerType(Qt::PreciseTimer);
    move_timer_.setInterval(kMovePace);
    QObject::connect(&move_timer_, &QTimer::timeout, &context_, [this] { apply_moves(); });
    runtime_.set_window_system(this);
}

QtWindowSystem::~QtWindowSystem() {
    runtime_.set_window_system(nullptr);
    for (FormWindow* window : open_) delete window;
}

QWidget* QtWindowSystem::widget(const Control& control) const {
    auto it = shown_.find(&control);
    return it == shown_.end() ? nullptr : it->second.widget;
}

// ---- building windows ---------------------------------------------------------------------

FormWindow& QtWindowSystem::build(Form& form, Form* owner_form) {
    // The owner's window is built for it if need be (it is shown once its Load event has run).
    auto* owner = owner_form ? static_cast<FormWindow*>(widget(*owner_form)) : nullptr;
    if (owner_form && !owner) owner = &build(*owner_form, nullptr);
    auto* window = new FormWindow;
    // X window managers read the owner (the transient-for hint) only when a window is first
    // mapped, and Qt writes it only for a dialog: an owned window is a dialog of its owner's
    // window from the start (set before its geometry, which changing the kind would move).
    if (owner)
        window->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    window->setObjectName(QString::fromStdString(form.path()));
    window->on_close = [this, &form] { runtime_.post_close(form); };
    shown_[&form].widget = window;
    for (Member member : kEveryMember) apply(form, member);
    for (Control* control : form.controls()) build(*control, *window);
    // Tab walks the keys in the design's order and wraps round; nothing else takes the focus.
    const std::vector<CommandButton*> keys = tab_order(form);
    for (std::size_t i = 1; i < keys.size(); ++i)
        QWidget::setTabOrder(widget(*keys[i - 1]), widget(*keys[i]));
    if (owner) {
        owner->winId();
        window->winId();
        window->windowHandle()->setTransientParent(owner->windowHandle());
    }
    return *window;
}

QWidget& QtWindowSystem::build(Control& control, FormWindow& window) {
    if (QWidget* built = widget(control)) return *built;
    QWidget* parent = control.container() ? &build(*control.container(), window) : &window;
    QWidget* made = nullptr;
    switch (control.kind()) {
        case Kind::Timer:
        case Kind::Form:
            return window;  // no widget of its own
        case Kind::Frame: {
            // A frame without a border: a plain rectangle in its colour that clips its children.
            made = new QWidget(parent);
            made->setAutoFillBackground(true);
            break;
        }
        case Kind::PictureBox:
            made = new PictureView(parent);
            break;
        case Kind::Label: {
            auto* label = new QLabel(parent);
            label->setAutoFillBackground(true);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            label->setWordWrap(true);
            made = label;
            break;
        }
        case Kind::CommandButton: {
            auto* button = new QPushButton(parent);
            auto& key = static_cast<CommandButton&>(control);
            // Clicks go to the runtime, which drops them while the form is disabled: the key
            // itself stays enabled and keeps its look.
            QObject::connect(button, &QPushButton::clicked, &context_,
                             [this, &key] { runtime_.post_click(key); });
            made = button;
            break;
        }
    }
    made->setObjectName(QString::fromStdString(control.path()));
    Shown& shown = shown_[&control];
    shown.widget = made;
    for (Member member : kEveryMember) apply(control, member);
    // A new picture box stands where its state says from its first paint on.
    if (shown.move_pending) apply_moves();
    made->show();
    return *made;
}

// ---- mirroring properties -----------------------------------------------------------------

void QtWindowSystem::apply(Control& control, Member member) {
    visit(control, [&](auto& c) { apply(c, member); });
}

void QtWindowSystem::apply(Form& form, Member member) {
    auto& window = static_cast<FormWindow&>(*shown_.at(&form).widget);
    switch (member) {
        case Member::Placement: {
            // The stored position and size are the client area's.
            const QRect area = to_pixels(form);
            window.setGeometry(area);
            window.setFixedSize(area.size());
            break;
        }
        case Member::Caption:
            window.setWindowTitle(QString::fromStdString(form.Caption.value()));
            break;
        case Member::Picture:
            window.set_picture(runtime_.picture(form.Picture.value()));
            break;
        case Member::Enabled:  // the runtime drops a disabled form's clicks; it keeps its look
        case Member::BackColor:
        case Member::ForeColor:
        case Member::Font:
        case Member::Interval:
            break;
    }
}

void QtWindowSystem::apply(Frame& frame, Member member) {
    QWidget& widget = *shown_.at(&frame).widget;
    switch (member) {
        case Member::Placement:
            widget.setGeometry(to_pixels(frame));
            break;
        case Member::BackColor: {
            QPalette palette = widget.palette();
            palette.setColor(QPalette::Window, to_qcolor(frame.BackColor.value()));
            widget.setPalette(palette);
            break;
        }
        case Member::Caption:  // a frame without a border shows no caption
        case Member::Picture:
        case Member::ForeColor:
        case Member::Font:
        case Member::Enabled:
        case Member::Interval:
            break;
    }
}

void QtWindowSystem::apply(PictureBox& box, Member member) {
    Shown& shown = shown_.at(&box);
    auto& view = static_cast<PictureView&>(*shown.widget);
    switch (member) {
        case Member::Placement:
            // Shown at the display's pace: a glide moves the film every millisecond.
            shown.move_pending = true;
            if (!move_timer_.isActive()) move_timer_.start();
            break;
        case Member::Picture:
            view.set_picture(runtime_.picture(box.Picture.value()));
            break;
        case Member::BackColor:
            view.set_back_color(to_qcolor(box.BackColor.value()));
            break;
        case Member::Caption:
        case Member::ForeColor:
        case Member::Font:
        case Member::Enabled:
        case Member::Interval:
            break;
    }
}

void QtWindowSystem::apply(Label& label, Member member) {
    auto& text = static_cast<QLabel&>(*shown_.at(&label).widget);
    switch (member) {
        case Member::Placement:
            text.setGeometry(to_pixels(label));
            break;
        case Member::Caption:
            text.setText(QString::fromStdString(label.Caption.value()));
            break;
        case Member::Font:
            text.setFont(to_qfont(label.Font.value()));
            break;
        case Member::BackColor:
        case Member::ForeColor: {
            QPalette palette = text.palette();
            palette.setColor(QPalette::Window, to_qcolor(label.BackColor.value()));
            palette.setColor(QPalette::WindowText, to_qcolor(label.ForeColor.value()));
            text.setPalette(palette);
            break;
        }
        case Member::Picture:
        case Member::Enabled:
        case Member::Interval:
            break;
    }
}

void QtWindowSystem::apply(CommandButton& key, Member member) {
    auto& button = static_cast<QPushButton&>(*shown_.at(&key).widget);
    switch (member) {
        case Member::Placement:
            button.setGeometry(to_pixels(key));
            break;
        case Member::Caption:
            button.setText(QString::fromStdString(key.Caption.value()));
            break;
        case Member::Font:
            button.setFont(to_qfont(key.Font.value()));
            break;
        case Member::Picture:
        case Member::BackColor:
        case Member::ForeColor:
        case Member::Enabled:
        case Member::Interval:
            break;
    }
}

// ---- the runtime's calls ------------------------------------------------------------------

void QtWindowSystem::show_form(Form& form, Form* owner) {
    auto* window = static_cast<FormWindow*>(widget(form));
    if (!window) window = &build(form, owner);
    if (std::find(open_.begin(), open_.end(), window) != open_.end()) {
        window->show();
        return;
    }
    open_.push_back(window);
    window->show();
    // The focus starts on the first key when the window is first activated.
    if (const std::vector<CommandButton*> keys = tab_order(form); !keys.empty())
        widget(*keys.front())->setFocus();
    // The startup form is shown after the forms its Load event opened, and a window shown later
    // goes in front of those already open: without a window manager nothing else keeps the
    // windows it owns in front of it.
    for (FormWindow* other : open_) {
        const QWindow* handle = other->windowHandle();
        if (!handle || handle->transientParent() != window->windowHandle()) continue;
        restate_owner(*other, *window);
        other->raise();
    }
}

void QtWindowSystem::destroy_form(Form& form) {
    auto* window = static_cast<FormWindow*>(widget(form));
    if (!window) return;
    std::erase(open_, window);
    shown_.erase(&form);
    for (const Control* control : form.controls()) shown_.erase(control);
    // Never called from inside one of the window's own event handlers (clicks and closes are
    // queued), so the window can go at once. An owner goes after the windows it owns.
    delete window;
}

void QtWindowSystem::property_changed(Control& control, Member member) {
    // A form built but never shown has no windows yet: they are built from its state when shown.
    if (widget(control)) apply(control, member);
}

void QtWindowSystem::apply_moves() {
    move_timer_.stop();
    for (auto& [control, shown] : shown_) {
        if (!shown.move_pending) continue;
        shown.move_pending = false;
        // Only picture boxes wait for their moves.
        shown.widget->setGeometry(to_pixels(static_cast<const PictureBox&>(*control)));
    }
}

void QtWindowSystem::wake() {
    // The pump re-arms the clock itself when it has delivered what was due, and puts up the
    // message box of a runtime error (finish()) once the failing handler has unwound.
    if (!pumping_) post_pump();
}

// ---- the clock and the event loop ---------------------------------------------------------

int QtWindowSystem::exec() {
    if (!runtime_.running()) return finish();
    arm();
    return QApplication::exec();
}

void QtWindowSystem::post_pump() {
    if (pump_posted_ || finished_) return;
    pump_posted_ = true;
    QMetaObject::invokeMethod(
        &context_, [this] { pump(); }, Qt::QueuedConnection);
}

void QtWindowSystem::pump() {
    pump_posted_ = false;
    if (finished_) return;
    pumping_ = true;
    runtime_.run_pending();
    pumping_ = false;
    if (!runtime_.running()) {
        QCoreApplication::exit(finish());
        return;
    }
    arm();
}

// The clock: one precise single-shot timer for the next due tick. Qt waits in whole
// milliseconds, so it wakes up to a millisecond late; the runtime then delivers every tick that
// fell due meanwhile, so the ticks keep their schedule without a finer wait.
void QtWindowSystem::arm() {
    const std::optional<Time> due = runtime_.next_due();
    if (!due) {
        wake_timer_.stop();  // nothing runs: no wake-ups at rest
        return;
    }
    const Time left = std::max(*due - runtime_.clock().now(), Time::zero());
    wake_timer_.start(std::chrono::ceil<std::chrono::milliseconds>(left));
}

int QtWindowSystem::finish() {
    finished_ = true;
    wake_timer_.stop();
    apply_moves();  // the error box comes up over the film where the program left it
    if (const std::optional<RuntimeError>& error = runtime_.error()) {
        QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                        QStringLiteral("Run-time error '%1':\n\n%2")
                            .arg(error->number())
                            .arg(QString::fromStdString(error->description())),
                        QMessageBox::Ok);
        box.exec();
    }
    return runtime_.exit_code();
}

}  // namespace forms::qt
