// The Qt window system: windows built from the forms' designs, native clicks and real time fed to
// the runtime.
#include "forms/qt/window_system.hpp"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

#include "forms/qt/widgets.hpp"

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace forms::qt {

namespace {

// The fewest bits a pixel Qt draws with: on a display with a colour map (8 bits) it finds no image
// format for the screen, so its windows stay black and every paint fails with a warning.
constexpr int kLeastDepth = 15;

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

}  // namespace

#if QT_CONFIG(xcb)
// What the X server says about the forms' windows that Qt does not act on: a window manager taking
// a window over (it puts WM_STATE on it, ICCCM 4.1.3.1), and a window destroyed by another
// client (xdotool windowclose does it), which Qt takes no notice of.
class QtWindowSystem::NativeEvents final : public QAbstractNativeEventFilter {
  public:
    NativeEvents(QtWindowSystem& windows, xcb_connection_t* connection)
        : windows_(windows), connection_(connection) {
        constexpr std::string_view kWmState = "WM_STATE";
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, kWmState.size(), kWmState.data()), nullptr);
        if (reply) wm_state_ = reply->atom;
        std::free(reply);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~NativeEvents() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    NativeEvents(const NativeEvents&) = delete;
    NativeEvents& operator=(const NativeEvents&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        switch (event->response_type & ~0x80) {
            case XCB_PROPERTY_NOTIFY: {
                const auto* changed = static_cast<const xcb_property_notify_event_t*>(message);
                if (wm_state_ != XCB_ATOM_NONE && changed->atom == wm_state_ &&
                    changed->state == XCB_PROPERTY_NEW_VALUE)
                    windows_.managed(changed->window);
                break;
            }
            case XCB_DESTROY_NOTIFY:
                windows_.destroyed(static_cast<const xcb_destroy_notify_event_t*>(message)->window);
                break;
            default:
                break;
        }
        return false;  // Qt handles every event as usual
    }

    // Writes the owned window's transient-for hint (its owner) again. An X window manager
    // (openbox among them) links an owned window to its owner only if it already manages the
    // owner when it reads the hint. Qt writes the hint when the panel is first mapped, before the
    // sign window is, and a write right after the sign window is mapped may still come before the
    // window manager has even begun to watch the panel's properties: on a busy machine it did in
    // a quarter of the starts, and the change went unheard. Once the window manager has put
    // WM_STATE on the owner, it watches every window mapped before it, so the change is heard
    // after it has taken the owner over.
    void restate_owner(WId owned, WId owner) {
        const auto target = static_cast<xcb_window_t>(owner);
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(owned),
                            XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &target);
        xcb_flush(connection_);
    }

  private:
    QtWindowSystem& windows_;
    xcb_connection_t* connection_;
    xcb_atom_t wm_state_ = XCB_ATOM_NONE;
};
#else
class QtWindowSystem::NativeEvents {
  public:
    void restate_owner(WId, WId) {}
};
#endif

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
    // A glide repaints the same strip at the frame's edge every picture. Through shared memory,
    // Qt makes a round trip to the X server before each such paint (so the server is not still
    // reading the strip it is drawn into), and the reply wakes Qt's event reader thread and then
    // this one: about a fifth of the program's CPU during a glide. The strip sent down the
    // socket instead is a few tens of kilobytes a picture, with no reply to wait for; the X
    // server copies it either way. A value the user set is left as it is.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    held_messages.clear();
    previous_handler = qInstallMessageHandler(on_opening_message);
    auto app = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous_handler);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || screen->depth() < kLeastDepth) {
        // Said before any window is built, in one line: what Qt said on the way matters no more.
        std::fprintf(stderr,
                     "vostrelin: no display to open windows on: the screen has %d-bit colour, "
                     "and Qt draws in %d-bit colour or more\n",
                     screen ? screen->depth() : 0, kLeastDepth);
        held_messages.clear();
        return nullptr;
    }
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
#if QT_CONFIG(xcb)
    // Another platform keeps the owners Qt gave it (the offscreen one may talk X too, but its
    // windows are none).
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() == QLatin1String("xcb") && x11 && x11->connection())
        native_events_ = std::make_unique<NativeEvents>(*this, x11->connection());
#endif
    runtime_.set_window_system(this);
}

QtWindowSystem::~QtWindowSystem() {
    runtime_.set_window_system(nullptr);
    native_events_.reset();
    // Owned windows go before their owners, as when the runtime closes them (the startup form
    // owns every other form, and no owned form owns another).
    for (auto& [control, record] : records_)
        if (record.owner) record.window.reset();
    records_.clear();
}

QWidget* QtWindowSystem::widget(const Control& control) const {
    auto it = records_.find(&control);
    return it == records_.end() ? nullptr : it->second.widget;
}

Form* QtWindowSystem::form_of(WId window) const {
    for (const auto& [type, form] : runtime_.forms())
        if (const QWidget* shown = widget(*form); shown && shown->internalWinId() == window)
            return form.get();
    return nullptr;
}

// ---- building windows ---------------------------------------------------------------------

FormWindow& QtWindowSystem::build(Form& form, Form* owner_form) {
    // The owner's window is built for it if need be (it is shown once its Load event has run).
    auto* owner = owner_form ? static_cast<FormWindow*>(widget(*owner_form)) : nullptr;
    if (owner_form && !owner) owner = &build(*owner_form, nullptr);
    Record& record = records_[&form];
    record.window = std::make_unique<FormWindow>();
    record.widget = record.window.get();
    record.owner = owner_form;
    FormWindow& window = *record.window;
    // X window managers read the owner (the transient-for hint) only when a window is first
    // mapped, and Qt writes it only for a dialog: an owned window is a dialog of its owner's
    // window from the start (set before its geometry, which changing the kind would move).
    if (owner)
        window.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    window.setObjectName(QString::fromStdString(form.path()));
    window.on_close = [this, &form] { runtime_.post_close(form); };
    for (Member member : kEveryMember) apply(form, member);
    for (Control* control : form.controls()) build(*control, window);
    // Tab walks the keys in the design's order and wraps round; nothing else takes the focus.
    const std::vector<CommandButton*> keys = tab_order(form);
    for (std::size_t i = 1; i < keys.size(); ++i)
        QWidget::setTabOrder(widget(*keys[i - 1]), widget(*keys[i]));
    if (owner) {
        owner->winId();
        window.winId();
        window.windowHandle()->setTransientParent(owner->windowHandle());
    }
    return window;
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
    Record& record = records_[&control];
    record.widget = made;
    for (Member member : kEveryMember) apply(control, member);
    // A new picture box stands where its state says from its first paint on.
    if (record.move_pending) apply_moves();
    // Shown once placed (a widget shown before it has a size sizes itself to its text, which
    // loads the whole font database before the windows can stand), unless its state hid it.
    if (!made->testAttribute(Qt::WA_WState_ExplicitShowHide)) made->show();
    return *made;
}

// ---- mirroring properties -----------------------------------------------------------------

void QtWindowSystem::apply(Control& control, Member member) {
    visit(control, [&](auto& c) { apply(c, member); });
}

void QtWindowSystem::apply(Form& form, Member member) {
    auto& window = static_cast<FormWindow&>(*records_.at(&form).widget);
    switch (member) {
        case Member::Placement: {
            // The stored position and size are the client area's.
            const QRect area = to_qrect(form);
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
    QWidget& widget = *records_.at(&frame).widget;
    switch (member) {
        case Member::Placement:
            widget.setGeometry(to_qrect(frame));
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
    Record& record = records_.at(&box);
    auto& view = static_cast<PictureView&>(*record.widget);
    switch (member) {
        case Member::Placement:
            // Shown once, at the end of the pass: a glide moves the film every millisecond, and
            // a pass delivers every tick due since the last picture. A move made outside a pass
            // (by a test, or before the loop runs) gets a pass of its own.
            record.move_pending = true;
            if (!pumping_) post_pump();
            break;
        case Member::Picture: {
            // A picture still being decoded shows nothing, not the box's colour, until the
            // runtime has it: what lies behind (the frame's white) shows through, never a
            // picture that is not the program's.
            const Picture* picture = runtime_.picture(box.Picture.value());
            view.set_picture(picture);
            view.setVisible(picture || box.Picture.value().empty());
            break;
        }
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
    auto& text = static_cast<QLabel&>(*records_.at(&label).widget);
    switch (member) {
        case Member::Placement:
            text.setGeometry(to_qrect(label));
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
    auto& button = static_cast<QPushButton&>(*records_.at(&key).widget);
    switch (member) {
        case Member::Placement:
            button.setGeometry(to_qrect(key));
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
    if (!widget(form)) build(form, owner);
    Record& record = records_.at(&form);
    record.owner = owner;
    FormWindow& window = *record.window;
    window.show();
    if (std::exchange(record.opened, true)) return;
    // The focus starts on the first key when the window is first activated.
    if (const std::vector<CommandButton*> keys = tab_order(form); !keys.empty())
        widget(*keys.front())->setFocus();
    // The startup form is shown after the forms its Load event opened, and a window shown later
    // goes in front of those already open: without a window manager nothing else keeps the
    // windows it owns in front of it.
    for (auto& [control, other] : records_)
        if (other.owner == &form && other.opened) other.window->raise();
}

void QtWindowSystem::destroy_form(Form& form) {
    auto it = records_.find(&form);
    if (it == records_.end()) return;
    for (const Control* control : form.controls()) records_.erase(control);
    // Never called from inside one of the window's own event handlers (clicks and closes are
    // queued), so the window can go at once; the runtime destroys owned forms before their owner.
    records_.erase(it);
}

// ---- what the X server says ----------------------------------------------------------------

void QtWindowSystem::managed(WId window) {
    Form* form = form_of(window);
    if (!form) return;
    // Now that the window manager has this window, the hint of each window it owns (and its own,
    // should its owner have been taken over first) names a window the manager knows.
    for (auto& [control, record] : records_) {
        if (!record.owner || (record.owner != form && control != form)) continue;
        if (const QWidget* owner = widget(*record.owner))
            native_events_->restate_owner(record.window->internalWinId(), owner->internalWinId());
    }
}

void QtWindowSystem::destroyed(WId window) {
    // Our own windows go with their records, so a form still found lost its window to someone
    // else: that closes it, as its close box would.
    if (Form* form = form_of(window)) runtime_.post_close(*form);
}

void QtWindowSystem::property_changed(Control& control, Member member) {
    // A form built but never shown has no windows yet: they are built from its state when shown.
    if (widget(control)) apply(control, member);
}

void QtWindowSystem::apply_moves() {
    for (auto& [control, record] : records_) {
        if (!record.move_pending) continue;
        record.move_pending = false;
        // Only picture boxes wait for their moves.
        record.widget->setGeometry(to_qrect(static_cast<const PictureBox&>(*control)));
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
    // One new picture a pass, however many ticks moved the film.
    apply_moves();
    arm();
}

// The clock: one precise single-shot timer for the runtime's next wake-up, the next picture
// while a 1 ms timer runs. Qt waits in whole milliseconds, so it wakes up to a millisecond late;
// the runtime then delivers every tick that fell due meanwhile, so the ticks keep their schedule
// without a finer wait.
void QtWindowSystem::arm() {
    const std::optional<Time> wake = runtime_.next_wake();
    if (!wake) {
        wake_timer_.stop();  // nothing runs: no wake-ups at rest
        return;
    }
    const Time left = std::max(*wake - runtime_.clock().now(), Time::zero());
    wake_timer_.start(std::chrono::ceil<std::chrono::milliseconds>(left));
}

int QtWindowSystem::finish() {
    finished_ = true;
    wake_timer_.stop();
    apply_moves();  // the error box comes up over the film where the program left it
    if (const std::optional<RuntimeError>& error = runtime_.error()) {
        QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(),
                        QString::fromStdString(error->report()), QMessageBox::Ok);
        box.exec();
    }
    return runtime_.exit_code();
}

}  // namespace forms::qt
