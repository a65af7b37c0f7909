#pragma once

namespace baylark::TypeScale {

// Pixel sizes of the text styles the screens name, on a desktop whose body text is 13 pixels:
// the caption stays readable at 11, the second caption is the smaller one under it.
inline constexpr int caption = 11;
inline constexpr int caption2 = 10;

} // namespace baylark::TypeScale
