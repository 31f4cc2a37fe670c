#pragma once
// A dark palette for the tests and pictures of the windows in the dark
// appearance (the window colour darker than the text colour).

#include <QPalette>

namespace OriscaTest {
QPalette darkPalette();
} // namespace OriscaTest
