#pragma once
// Corner and padding sizes, in logical units (see KvScale).

namespace tessaro {

struct KvRadius {
    static constexpr double panel = 10;
    static constexpr double card = 8;
    static constexpr double chip = 6;
    static constexpr double panelPad = 12;  // inner padding of a panel, not a radius
};

}  // namespace tessaro
