// Test hooks of the DirectInput look-alike: feed mouse input to every acquired mouse device
// without SDL, and cut the SDL source off so that stray desktop events cannot disturb a test.
// Application thread only.
#pragma once

#include "platform/win32/WinTypes.h"

// One motion event: X, Y and Z records (only the non-zero ones), sharing one sequence number.
void DInputTestInjectMotion(LONG dx, LONG dy, LONG dz);
// Button 0..3 (left, right, middle, fourth) down or up.
void DInputTestInjectButton(int button, bool down);
// false: SDL events are ignored until switched on again (default on).
void DInputTestUseSDL(bool use);
// How many mouse devices are alive (created and not yet released).
int DInputTestLiveDevices();
