// Clocks that drive the runtime's timers: a virtual one for tests, a steady one for the program.
#pragma once

#include <chrono>

namespace forms {

using Time = std::chrono::nanoseconds;  // since the clock's own start

class Clock {
  public:
    virtual ~Clock() = default;
    virtual Time now() const = 0;
};

class VirtualClock final : public Clock {
  public:
    Time now() const override { return now_; }
    void set(Time t) { now_ = t; }

  private:
    Time now_{};
};

class SteadyClock final : public Clock {
  public:
    Time now() const override { return std::chrono::steady_clock::now() - start_; }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace forms
