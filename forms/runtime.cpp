// The forms runtime: forms by global name, the one event queue, timers on a clock, runtime errors.
#include "forms/runtime.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace forms {

namespace {
Runtime* current_runtime = nullptr;

void print_error(const RuntimeError& e) {
    std::cerr << e.report() << '\n';
}
}  // namespace

// ---- controls ---------------------------------------------------------------------------

Control::Control(Form& form, Kind kind, std::string name, std::int16_t index)
    : form_(form), kind_(kind), name_(std::move(name)), index_(index) {
    // The form itself is constructed before its list of controls exists.
    if (static_cast<Control*>(&form) != this) form.controls_.push_back(this);
}

Control::~Control() {
    Runtime::current().forget(key(), *this);
}

std::string Control::path() const {
    std::string p = kind_ == Kind::Form ? name_ : form_.name() + "." + name_;
    if (index_ >= 0) p += "(" + std::to_string(index_) + ")";
    return p;
}

void Control::check(std::string_view member, Access access) const {
    Runtime::current().check(key(), *this, member, access);
}

void Control::changed(Member member) {
    Runtime::current().changed(key(), *this, member);
}

Timer::Timer(Form& form, std::string name) : Control(form, Kind::Timer, std::move(name)) {
    Runtime::current().add_timer(key(), *this);
}

Timer::~Timer() {
    Runtime::current().remove_timer(key(), *this);
}

// A timer has no window: its changes are the runtime's schedule only.
void Timer::changed(Member) {
    Runtime::current().timer_changed(key(), *this);
}

Form::Form(std::string name) : Control(*this, Kind::Form, std::move(name)), Placed(this) {}

void Form::Show() {
    check("Show", Access::Call);
    Runtime::current().show(key(), *this);
}

std::vector<CommandButton*> tab_order(const Form& form) {
    std::vector<CommandButton*> keys;
    for (Control* control : form.controls())
        if (control->kind() == Kind::CommandButton)
            keys.push_back(static_cast<CommandButton*>(control));
    std::stable_sort(keys.begin(), keys.end(), [](const CommandButton* a, const CommandButton* b) {
        return a->TabIndex < b->TabIndex;
    });
    return keys;
}

// ---- runtime ----------------------------------------------------------------------------

Runtime::Runtime(Clock& clock) : error_sink(print_error), clock_(clock) {
    current_runtime = this;
}

Runtime::~Runtime() {
    // Forms go first: their timers unregister from this runtime.
    unloaded_.clear();
    while (!forms_.empty()) forms_.pop_back();
    current_runtime = nullptr;
}

Runtime& Runtime::current() {
    if (!current_runtime) {
        // A form or control made with no runtime to hold it: a fault of the program itself.
        std::cerr << "vostrelin: a form was used with no forms runtime running\n";
        std::abort();
    }
    return *current_runtime;
}

Form* Runtime::find(std::type_index type) const {
    for (const auto& [t, f] : forms_)
        if (t == type) return f.get();
    return nullptr;
}

Form* Runtime::owner(const Form& form) const {
    Form* startup_form = startup();
    return startup_form == &form ? nullptr : startup_form;
}

void Runtime::adopt(std::type_index type, std::unique_ptr<Form> form) {
    Form& f = *form;
    forms_.emplace_back(type, std::move(form));
    f.Form_Load();
}

void Runtime::show(Form& form) {
    form.visible_ = true;
    if (window_system_) window_system_->show_form(form, owner(form));
}

void Runtime::unload(Form& form) {
    auto it = std::find_if(forms_.begin(), forms_.end(),
                           [&](const auto& e) { return e.second.get() == &form; });
    if (it == forms_.end()) return;
    if (window_system_) window_system_->destroy_form(form);
    std::unique_ptr<Form> gone = std::move(it->second);
    forms_.erase(it);
    // From now on the form is no more: its queued clicks and closes go, its timers stop, and a
    // later use through its global name creates it afresh.
    std::erase_if(queue_, [&](const Event& e) { return e.form == &form; });
    std::erase_if(timers_, [&](const Timer* t) { return &t->form() == &form; });
    // A handler may be ending its own form: the object itself lasts until the handler returns.
    if (handlers_running_ > 0) unloaded_.push_back(std::move(gone));
}

void Runtime::forget(Badge<Control>, const Control& control) {
    std::erase_if(queue_, [&](const Event& e) { return e.form == &control || e.key == &control; });
}

void Runtime::close(Form& form) {
    if (&form == startup()) {
        // The startup form lives for the whole run: closing it ends the program, and the forms
        // it owns go first, so that no window outlives its owner. A glide is simply abandoned.
        while (forms_.size() > 1) {
            auto other = std::find_if(forms_.rbegin(), forms_.rend(),
                                      [&](const auto& e) { return e.second.get() != &form; });
            unload(*other->second);
        }
    }
    unload(form);
}

void Runtime::add_picture(const std::string& name, const Picture& picture) {
    pictures_[name] = &picture;
    if (!window_system_) return;
    auto shows_it = [&](Control& control) {
        visit(control, [&](auto& c) {
            if constexpr (requires { c.Picture.value(); })
                if (c.Picture.value() == name) window_system_->property_changed(c, Member::Picture);
        });
    };
    for (const auto& [type, form] : forms_) {
        shows_it(*form);
        for (Control* control : form->controls()) shows_it(*control);
    }
}

const Picture* Runtime::picture(const std::string& name) const {
    auto it = pictures_.find(name);
    return it == pictures_.end() ? nullptr : it->second;
}

void Runtime::post_click(CommandButton& key) {
    queue_.push_back({&key.form(), &key, clock_.now()});
    wake();
}

void Runtime::post_close(Form& form) {
    queue_.push_back({&form, nullptr, clock_.now()});
    wake();
}

void Runtime::wake() const {
    if (window_system_) window_system_->wake();
}

void Runtime::dispatch(std::function<void()> handler) {
    ++handlers_running_;
    try {
        handler();
    } catch (const RuntimeError& e) {
        stop(e);
    }
    if (--handlers_running_ == 0) unloaded_.clear();
}

void Runtime::stop(const RuntimeError& error) {
    error_ = error;
    queue_.clear();
    // With real windows the loop tells the user once the failing handler has unwound.
    if (window_system_)
        wake();
    else if (error_sink)
        error_sink(error);
}

void Runtime::deliver(const Event& event) {
    // The queue holds events of living forms only (see unload and forget).
    if (!event.key) {
        close(*event.form);
        return;
    }
    // A disabled form takes no clicks.
    if (!event.form->Enabled.value() || !event.key->on_click) return;
    dispatch([handler = event.key->on_click, index = event.key->index()] { handler(index); });
}

void Runtime::run_pending() {
    if (handlers_running_ > 0) return;
    // One pass delivers what was due when it began: a handler slower than its interval cannot
    // keep the pass going, so input still gets in between passes.
    const Time now = clock_.now();
    last_pass_ = now;
    for (Timer* t : timers_)
        if (t->armed_ && now - t->next_due_ > kMostBehind) t->next_due_ = now;
    while (!error_) {
        // The earliest due tick of any timer; the first registered wins a tie.
        Timer* due = nullptr;
        for (Timer* t : timers_)
            if (t->armed_ && t->next_due_ <= now && (!due || t->next_due_ < due->next_due_))
                due = t;
        // Events and ticks in the order they came: a click posted while ticks were overdue
        // waits behind them.
        if (!queue_.empty() && (!due || queue_.front().posted < due->next_due_)) {
            Event event = queue_.front();
            queue_.pop_front();
            deliver(event);
            continue;
        }
        if (!due) break;
        // Each tick keeps its own place in the schedule: a late loop delivers every tick it
        // missed, so timing follows the clock, however late the loop wakes. Moved on before the
        // handler runs, which may switch the timer off, or off and on again.
        due->next_due_ += std::chrono::milliseconds(due->Interval.value());
        if (due->on_timer) dispatch(due->on_timer);
    }
    wake();
}

std::optional<Time> Runtime::next_due() const {
    std::optional<Time> next;
    for (const Timer* t : timers_)
        if (t->armed_ && (!next || t->next_due_ < *next)) next = t->next_due_;
    return next;
}

std::optional<Time> Runtime::next_wake() const {
    std::optional<Time> next;
    for (const Timer* t : timers_) {
        if (!t->armed_) continue;
        Time at = t->next_due_;
        if (std::chrono::milliseconds(t->Interval.value()) < kPicturePace)
            at = std::max(at, last_pass_ + kPicturePace);
        if (!next || at < *next) next = at;
    }
    return next;
}

bool Runtime::running() const {
    if (error_) return false;
    return std::any_of(forms_.begin(), forms_.end(),
                       [](const auto& e) { return e.second->visible(); });
}

void Runtime::timer_changed(Badge<Control>, Timer& timer) {
    bool was_armed = timer.armed_;
    timer.armed_ = timer.Enabled.value() && timer.Interval.value() > 0;
    if (timer.armed_ && !was_armed) {
        // The first tick is due one interval from now, so never inside the running handler.
        timer.started_ = clock_.now();
        timer.next_due_ = timer.started_ + std::chrono::milliseconds(timer.Interval.value());
    }
}

void Runtime::remove_timer(Badge<Control>, Timer& timer) {
    std::erase(timers_, &timer);
}

void Runtime::changed(Badge<Control>, Control& control, Member member) {
    if (window_system_) window_system_->property_changed(control, member);
}

void Runtime::check(Badge<Control>, const Control& control, std::string_view member,
                    Access access) {
    if (failures_.empty()) return;
    std::string path = control.path();
    for (auto it = failures_.begin(); it != failures_.end(); ++it) {
        if (it->path != path || it->member != member || it->access != access) continue;
        if (it->skip-- > 0) return;
        failures_.erase(it);
        throw RuntimeError(errors::method_failed,
                           "Method '" + std::string(member) + "' of object '" + path + "' failed");
    }
}

void testing::fail_access(Runtime& runtime, std::string path, std::string member, Access access,
                          int skip) {
    runtime.failures_.push_back({std::move(path), std::move(member), access, skip});
}

void testing::unload(Runtime& runtime, Form& form) {
    runtime.unload(form);
}

void testing::advance(Runtime& runtime, VirtualClock& clock, Time by) {
    Time target = clock.now() + by;
    runtime.run_pending();
    while (!runtime.error()) {
        std::optional<Time> due = runtime.next_due();
        if (!due || *due > target) break;
        clock.set(*due);
        runtime.run_pending();
    }
    clock.set(target);
    runtime.run_pending();
}

}  // namespace forms
