// The walkthrough's start views of the two pavilions (position, yaw and pitch, fog colour), for
// the tests that draw them with zyn-render.
#pragma once

struct ContentView {
    const char* name;
    const char* pos;
    const char* angles;
    const char* fog;
    int r, g, b;
};

inline constexpr ContentView kContentViews[] = {
    {"VezeRedu", "55,20,-240", "-0.52305,0.1721", "B28C46", 0xB2, 0x8C, 0x46},
    {"Zoziroz", "-104.75,22.5,34.75", "-3.66543,0.17444", "FFCC8C", 0xFF, 0xCC, 0x8C},
};
