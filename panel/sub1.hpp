// Form sub1: the operating panel, its display, its keys and the count of keyed digits.
#pragma once

#include <cstdint>

#include "forms/controls.hpp"

namespace panel {

inline constexpr const char* kWaitText = "WAIT";
inline constexpr const char* kErrorText = "Error";

class sub1 final : public forms::Form {
  public:
    sub1();

    // In the order of the form's interface, as every form declares its controls.
    forms::ControlArray<forms::CommandButton> Koma{*this, "Koma"};
    forms::CommandButton Command3{*this, "Command3"};
    forms::ControlArray<forms::CommandButton> Command1{*this, "Command1"};
    forms::CommandButton Command2{*this, "Command2"};
    forms::Label Label1{*this, "Label1"};

    void Wait();
    void Command1_Click(std::int16_t Index);
    void Command2_Click();
    void Command3_Click();
    void Koma_Click(std::int16_t Index);

    // The digits keyed since the last clear (2 also after a refusal), for inspection.
    std::int16_t key_count() const { return KeyCount; }

  private:
    void Refuse();

    std::int16_t KeyCount = 0;
};

}  // namespace panel
