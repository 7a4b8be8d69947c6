// The forms runtime: forms by global name, the one event queue, timers on a clock, runtime errors.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "forms/clock.hpp"
#include "forms/controls.hpp"
#include "forms/error.hpp"
#include "forms/picture.hpp"

namespace forms {

class Runtime;

// What only tests call, kept apart from the runtime's own surface.
namespace testing {
// Makes the matching access fail after `skip` matching accesses have succeeded.
void fail_access(Runtime& runtime, std::string path, std::string member, Access access,
                 int skip = 0);
// Moves a virtual clock forward, delivering every tick at its due time on the way.
void advance(Runtime& runtime, VirtualClock& clock, Time by);
// Unloads a form at once, as closing its window does; from inside a handler too.
void unload(Runtime& runtime, Form& form);
}  // namespace testing

// What a window system provides: real windows that follow the runtime's state. The runtime
// decides everything (which form is shown, which window owns which, when the program ends); a
// window system maps those decisions onto its toolkit.
class WindowSystem {
  public:
    virtual ~WindowSystem() = default;
    // Show a form's window, built from its design on its first showing. `owner` is the form whose
    // window it belongs to (it stays in front of that one), or null; an owner not shown yet has
    // its window built for it, unshown.
    virtual void show_form(Form& form, Form* owner) = 0;
    // A form is about to be destroyed: destroy its windows.
    virtual void destroy_form(Form& form) = 0;
    // A stored property of a control changed.
    virtual void property_changed(Control& control, Member member) = 0;
    // The runtime has work: an event was posted, the next due tick moved, or a runtime error
    // stopped the program. Come back to run_pending() soon, from the loop, not from here.
    virtual void wake() = 0;
};

class Runtime {
  public:
    explicit Runtime(Clock& clock);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The one runtime of the program; there must be one.
    static Runtime& current();

    Clock& clock() const { return clock_; }
    void set_window_system(WindowSystem* ws) { window_system_ = ws; }

    // The form of type F, created from its design and loaded on first use.
    template <class F>
    F& form() {
        if (Form* f = find(typeid(F))) return static_cast<F&>(*f);
        auto created = std::make_unique<F>();
        F& f = *created;
        adopt(typeid(F), std::move(created));  // delivers the Load event
        return f;
    }
    // Whether the form of type F exists now (without creating it).
    template <class F>
    F* existing() const {
        return static_cast<F*>(find(typeid(F)));
    }

    // Creates the startup form, delivers its Load event, then shows it.
    template <class F>
    void start() {
        startup_ = typeid(F);
        dispatch([this] { show(form<F>()); });
    }
    // The startup form while it exists: closing it ends the program.
    Form* startup() const { return startup_ ? find(*startup_) : nullptr; }
    // The form whose window owns this form's window: the startup form owns every other one, so
    // that their windows stay in front of it. Null for the startup form itself.
    Form* owner(const Form& form) const;

    // Events from the user; delivered one at a time by run_pending().
    void post_click(CommandButton& key);
    void post_close(Form& form);

    // Delivers the queued events and every timer tick due at the clock's now, each tick as its
    // own event, all in the order they fell due. Called from inside a handler, it does nothing:
    // events come one at a time, and the running pass goes on once the handler has returned.
    void run_pending();
    // How far a timer may fall behind its schedule before the missed ticks are dropped and its
    // schedule starts again from now. A program that was stopped or suspended for seconds must
    // not replay thousands of ticks at once. But a busy desktop holds a program up for tens of
    // milliseconds at a time (a bare 1-ms sleep loop beside a busy loop on every core: up to
    // 34 ms here; a program that paints, or waits on Wine's server, longer), and a glide must keep
    // its time through that: a second catches up every such stall.
    static constexpr Time kMostBehind = std::chrono::seconds(1);
    // How often a new picture can be shown: about one frame of a 60 Hz screen.
    static constexpr Time kPicturePace = std::chrono::milliseconds(16);
    // When the next tick falls due, if a timer runs.
    std::optional<Time> next_due() const;
    // When a window system need next wake for the timers, if one runs: at the next due tick, but
    // ticks that come faster than pictures are shown wait for the next picture after the last
    // pass, which then delivers every tick due by then, in order, each its own event. Between
    // two pictures nobody can see a tick; input still wakes the loop at once.
    std::optional<Time> next_wake() const;

    // False once a runtime error stopped the program or no visible form is left.
    bool running() const;
    int exit_code() const { return error_ ? 1 : 0; }
    const std::optional<RuntimeError>& error() const { return error_; }
    // Headless, a runtime error goes here (standard error unless a test replaces it).
    std::function<void(const RuntimeError&)> error_sink;

    // Pictures the program carries, by the names its designs use.
    // Those that come once windows stand (a picture decoded while they were built) show at once.
    void add_picture(const std::string& name, const Picture& picture);
    const Picture* picture(const std::string& name) const;

    // Only controls make these calls.
    void check(Badge<Control>, const Control& control, std::string_view member, Access access);
    void changed(Badge<Control>, Control& control, Member member);
    void timer_changed(Badge<Control>, Timer& timer);
    void add_timer(Badge<Control>, Timer& timer) { timers_.push_back(&timer); }
    void remove_timer(Badge<Control>, Timer& timer);
    void show(Badge<Control>, Form& form) { show(form); }
    // A control is going: no event of its own is left in the queue.
    void forget(Badge<Control>, const Control& control);

    const std::vector<std::pair<std::type_index, std::unique_ptr<Form>>>& forms() const {
        return forms_;
    }

  private:
    friend void testing::fail_access(Runtime&, std::string, std::string, Access, int);
    friend void testing::unload(Runtime&, Form&);

    // A queued click or close. It never outlives its form or its key: both take their events
    // with them when they go (forget()).
    struct Event {
        Form* form;
        CommandButton* key;  // null for a close
        Time posted;
    };
    struct Failure {
        std::string path, member;
        Access access;
        int skip;
    };

    void show(Form& form);
    Form* find(std::type_index type) const;
    void adopt(std::type_index type, std::unique_ptr<Form> form);
    void unload(Form& form);
    void close(Form& form);
    void deliver(const Event& event);
    // Runs one handler, its own copy, so that it outlives whatever it ends; a runtime error it
    // passes on stops the program.
    void dispatch(std::function<void()> handler);
    void stop(const RuntimeError& error);
    void wake() const;

    Clock& clock_;
    WindowSystem* window_system_ = nullptr;
    std::vector<std::pair<std::type_index, std::unique_ptr<Form>>> forms_;
    std::optional<std::type_index> startup_;
    std::vector<Timer*> timers_;
    std::deque<Event> queue_;
    int handlers_running_ = 0;
    Time last_pass_{};  // when run_pending() last began
    // Forms unloaded while a handler runs: destroyed once it has returned, since the handler may
    // be one of theirs.
    std::vector<std::unique_ptr<Form>> unloaded_;
    std::optional<RuntimeError> error_;
    std::map<std::string, const Picture*, std::less<>> pictures_;
    std::vector<Failure> failures_;
};

// A form through its global name.
template <class F>
F& global() {
    return Runtime::current().template form<F>();
}

}  // namespace forms
