// The first platform's virtual key codes, event types and modifier flags: the words the key state machine speaks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace pavlune::platform {

// Event types of a KeyEvent.
inline constexpr std::uint32_t keyDownEventType = 10;
inline constexpr std::uint32_t flagsChangedEventType = 12;
// The tap reports that it was switched off under it.
inline constexpr std::uint32_t tapDisabledByTimeoutEventType = 0xFFFFFFFE;
inline constexpr std::uint32_t tapDisabledByUserInputEventType = 0xFFFFFFFF;

// Modifier flags of a KeyEvent; Command is the switcher modifier.
inline constexpr std::uint64_t shiftFlag = 0x20000;
inline constexpr std::uint64_t controlFlag = 0x40000;
inline constexpr std::uint64_t commandFlag = 0x100000;

// Key codes by position on an ANSI keyboard.
inline constexpr std::uint16_t qKeyCode = 12;
inline constexpr std::uint16_t wKeyCode = 13;
inline constexpr std::uint16_t tabKeyCode = 48;
inline constexpr std::uint16_t escKeyCode = 53;
// The key above Tab (` on US layouts, whatever a layout prints on it).
inline constexpr std::uint16_t aboveTabKeyCode = 50;
inline constexpr std::uint16_t arrowLeftKeyCode = 123;
inline constexpr std::uint16_t arrowRightKeyCode = 124;
inline constexpr std::uint16_t arrowDownKeyCode = 125;
inline constexpr std::uint16_t arrowUpKeyCode = 126;
inline constexpr std::uint16_t leftCmdKeyCode = 55;
inline constexpr std::uint16_t rightCmdKeyCode = 54;
inline constexpr std::uint16_t leftShiftKeyCode = 56;
inline constexpr std::uint16_t rightShiftKeyCode = 60;
inline constexpr std::uint16_t leftOptionKeyCode = 58;
inline constexpr std::uint16_t rightOptionKeyCode = 61;
inline constexpr std::uint16_t leftCtrlKeyCode = 59;
inline constexpr std::uint16_t rightCtrlKeyCode = 62;

inline constexpr std::array<std::uint16_t, 2> cmdKeyCodes{leftCmdKeyCode, rightCmdKeyCode};
inline constexpr std::array<std::uint16_t, 2> ctrlKeyCodes{leftCtrlKeyCode, rightCtrlKeyCode};
// The digit row by position, indexed by digit; 5 and 6 sit at 23 and 22.
inline constexpr std::array<std::uint16_t, 10> digitKeyCodes{29, 18, 19, 20, 21, 23, 22, 26, 28, 25};

constexpr bool isCmdKeyCode(std::uint16_t code) { return code == cmdKeyCodes[0] || code == cmdKeyCodes[1]; }
constexpr bool isCtrlKeyCode(std::uint16_t code) { return code == ctrlKeyCodes[0] || code == ctrlKeyCodes[1]; }

constexpr std::optional<int> digitOfKeyCode(std::uint16_t code) {
    for (int digit = 0; digit < static_cast<int>(digitKeyCodes.size()); ++digit) {
        if (digitKeyCodes[digit] == code) return digit;
    }
    return std::nullopt;
}

}  // namespace pavlune::platform
