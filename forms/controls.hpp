// Forms and their controls: properties stored exactly as written, checked on every access.
#pragma once

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "forms/clock.hpp"

namespace forms {

class Control;
class Form;

// A key that only the class T can make, and that nobody can copy or keep: a call that takes one
// can only be made by T, with a key made there and then.
template <class T>
class Badge {
    friend T;
    Badge() = default;

  public:
    Badge(const Badge&) = delete;
    Badge& operator=(const Badge&) = delete;
};

enum class Kind { Form, Timer, Frame, PictureBox, Label, CommandButton };
enum class Access { Read, Write, Call };

// What a window system is told changed. The four placement properties travel as one: a window
// is placed by its position and size together.
enum class Member { Placement, Caption, Picture, BackColor, ForeColor, Font, Enabled, Interval };
// Every member, for building a window from the whole state of its control.
inline constexpr Member kEveryMember[] = {Member::Placement, Member::Caption,   Member::Picture,
                                          Member::BackColor, Member::ForeColor, Member::Font,
                                          Member::Enabled,   Member::Interval};
static_assert(std::size(kEveryMember) == static_cast<std::size_t>(Member::Interval) + 1,
              "kEveryMember names every member once");

struct Color {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Color&) const = default;
};

struct StdFont {
    std::string Name;
    float Size = 8.25f;  // points
    int Weight = 400;
    int Charset = 0;
    bool Bold = false, Italic = false, Underline = false, Strikethrough = false;
    bool operator==(const StdFont&) const = default;
};

class Control {
  public:
    // A control registers itself with its form; a form passes itself and is its own container.
    Control(Form& form, Kind kind, std::string name, std::int16_t index = -1);
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;
    // Events still queued for the control go with it.
    virtual ~Control();

    Form& form() const { return form_; }
    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    std::int16_t index() const { return index_; }  // -1 outside a control array
    std::string path() const;                      // "sub1.Command1(3)"

    // The control whose area holds this one; null for a control placed on its form.
    Control* container() const { return container_; }
    void set_container(Control& c) { container_ = &c; }

    // Asks the runtime whether this access fails; raises the runtime error if it does.
    void check(std::string_view member, Access access) const;
    // A property's stored value changed: real windows follow.
    virtual void changed(Member member);

  private:
    // The runtime's calls that only controls make take this key. Only the runtime's own kinds of
    // control may make it: a form of the program derives from Form but is no friend here.
    friend class Timer;
    friend class Form;
    static Badge<Control> key() { return {}; }

    Form& form_;
    Kind kind_;
    std::string name_;
    std::int16_t index_;
    Control* container_ = nullptr;
};

// A property: reads and writes are checked, the value is stored exactly as written, and a
// change is passed on to the window system.
template <class T>
class Property {
  public:
    Property(Control& owner, const char* name, Member member, T initial = T{})
        : owner_(owner), name_(name), member_(member), value_(std::move(initial)) {}
    Property(const Property&) = delete;

    operator T() const {
        owner_.check(name_, Access::Read);
        return value_;
    }
    Property& operator=(T v) {
        owner_.check(name_, Access::Write);
        if (v == value_) return *this;
        value_ = std::move(v);
        owner_.changed(member_);
        return *this;
    }
    Property& operator=(const Property& other) { return *this = static_cast<T>(other); }

    // Unchecked: for the runtime, the window systems and the forms' designs.
    const T& value() const { return value_; }
    void design(T v) { value_ = std::move(v); }

  private:
    Control& owner_;
    const char* name_;  // as the program names it, for the access checks
    Member member_;     // as the window system is told of it
    T value_;
};

// Position and size in twips, relative to the container.
struct Placed {
    explicit Placed(Control* c)
        : Left(*c, "Left", Member::Placement),
          Top(*c, "Top", Member::Placement),
          Width(*c, "Width", Member::Placement),
          Height(*c, "Height", Member::Placement) {}
    void place(float left, float top, float width, float height) {
        Left.design(left), Top.design(top), Width.design(width), Height.design(height);
    }
    Property<float> Left, Top, Width, Height;
};

class Timer final : public Control {
  public:
    Timer(Form& form, std::string name);
    ~Timer() override;

    Property<bool> Enabled{*this, "Enabled", Member::Enabled, false};
    Property<std::int32_t> Interval{*this, "Interval", Member::Interval, 0};
    std::function<void()> on_timer;

    void changed(Member member) override;

    // The schedule, kept by the runtime: tick k after switching on at t is due at t + k * Interval,
    // until the timer falls too far behind and its schedule starts again.
    Time started() const { return started_; }    // when it was last switched on
    Time next_due() const { return next_due_; }  // the next tick not yet delivered

  private:
    friend class Runtime;
    bool armed_ = false;
    Time started_{};
    Time next_due_{};
};

class Frame final : public Control, public Placed {
  public:
    Frame(Form& form, std::string name)
        : Control(form, Kind::Frame, std::move(name)), Placed(this) {}
    Property<std::string> Caption{*this, "Caption", Member::Caption};
    Property<Color> BackColor{*this, "BackColor", Member::BackColor};
    std::int16_t TabIndex = 0;
};

class PictureBox final : public Control, public Placed {
  public:
    PictureBox(Form& form, std::string name)
        : Control(form, Kind::PictureBox, std::move(name)), Placed(this) {}
    Property<std::string> Picture{*this, "Picture",
                                  Member::Picture};  // name of a picture the program carries
    Property<Color> BackColor{*this, "BackColor", Member::BackColor};
    std::int16_t TabIndex = 0;
};

class Label final : public Control, public Placed {
  public:
    Label(Form& form, std::string name)
        : Control(form, Kind::Label, std::move(name)), Placed(this) {}
    Property<std::string> Caption{*this, "Caption", Member::Caption};
    Property<Color> BackColor{*this, "BackColor", Member::BackColor};
    Property<Color> ForeColor{*this, "ForeColor", Member::ForeColor};
    Property<StdFont> Font{*this, "Font", Member::Font};
    std::int16_t TabIndex = 0;
};

class CommandButton final : public Control, public Placed {
  public:
    CommandButton(Form& form, std::string name, std::int16_t index = -1)
        : Control(form, Kind::CommandButton, std::move(name), index), Placed(this) {}
    Property<std::string> Caption{*this, "Caption", Member::Caption};
    Property<StdFont> Font{*this, "Font", Member::Font};
    std::int16_t TabIndex = 0;
    // Receives the key's Index (-1 for a key outside a control array).
    std::function<void(std::int16_t)> on_click;
};

// Keys that share a name and a Click handler, each with its own Index.
template <class C>
class ControlArray {
  public:
    ControlArray(Form& form, std::string name) : form_(form), name_(std::move(name)) {}

    C& add(std::int16_t index) {
        members_.push_back(std::make_unique<C>(form_, name_, index));
        return *members_.back();
    }
    C& operator[](std::int16_t index) const {
        for (const auto& m : members_)
            if (m->index() == index) return *m;
        throw std::out_of_range("no control " + name_ + "(" + std::to_string(index) + ")");
    }
    void on_click(const std::function<void(std::int16_t)>& handler) {
        for (auto& m : members_) m->on_click = handler;
    }
    auto begin() const { return members_.begin(); }
    auto end() const { return members_.end(); }

  private:
    Form& form_;
    std::string name_;
    std::vector<std::unique_ptr<C>> members_;
};

class Form : public Control, public Placed {
  public:
    explicit Form(std::string name);

    Property<std::string> Caption{*this, "Caption", Member::Caption};
    Property<bool> Enabled{*this, "Enabled", Member::Enabled, true};
    Property<std::string> Picture{*this, "Picture",
                                  Member::Picture};  // the background picture, by name
    std::string LinkTopic;                           // stored; nothing uses it

    // Modeless, no owner; returns at once.
    void Show();
    bool visible() const { return visible_; }

    // Every control of the form in creation order (the form itself excluded).
    const std::vector<Control*>& controls() const { return controls_; }

    virtual void Form_Load() {}

  private:
    friend class Control;
    friend class Runtime;
    std::vector<Control*> controls_;
    bool visible_ = false;
};

// The keys of a form in the order they take the keyboard focus: by TabIndex. Nothing else on a
// form takes the focus.
std::vector<CommandButton*> tab_order(const Form& form);

// Calls f with the control as the kind of control it is: the one place that turns a Control into
// its own type, so that code treating each kind its own way needs no casts of its own.
template <class F>
decltype(auto) visit(Control& control, F&& f) {
    switch (control.kind()) {
        case Kind::Form:
            return f(static_cast<Form&>(control));
        case Kind::Timer:
            return f(static_cast<Timer&>(control));
        case Kind::Frame:
            return f(static_cast<Frame&>(control));
        case Kind::PictureBox:
            return f(static_cast<PictureBox&>(control));
        case Kind::Label:
            return f(static_cast<Label&>(control));
        case Kind::CommandButton:
            return f(static_cast<CommandButton&>(control));
    }
    throw std::logic_error("a control of no known kind");
}

}  // namespace forms
