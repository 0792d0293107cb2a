// Test hooks of the filter-graph look-alike: a clock that moves only when a test moves it.
//
// With the test clock on, graphs that start afterwards and have no sound track schedule their
// samples against it instead of the system clock (a graph with a sound track follows the sound
// device, which the DirectSound look-alike's silent sink drives). Call from the test's thread.
#pragma once

#include "platform/dshow/dshow.h"

namespace DShowTest {

void UseTestClock(bool on);
// Moves the test clock forward; it starts at 0.
void AdvanceClock(REFERENCE_TIME delta);
REFERENCE_TIME ClockTime();

}  // namespace DShowTest
