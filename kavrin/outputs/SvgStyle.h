// The look every chart of the program shares: the Gantt chart's fonts,
// greys and palette, and the small pieces of SVG they are built from.
#pragma once

#include <string>

namespace kavrin::cli::svg {

inline constexpr const char* fontFamily = "Helvetica, Arial, sans-serif";
inline constexpr const char* gridColour = "#d0d4d8";
inline constexpr const char* axisColour = "#555";
inline constexpr const char* textColour = "#222";
inline constexpr const char* mutedColour = "#666";
inline constexpr const char* bandColour = "#f4f6f8";
// A station's starved and blocked time, in every chart that draws them;
// off the palette, so never a break's colour.
inline constexpr const char* starvedColour = "#a0cbe8";
inline constexpr const char* blockedColour = "#3d4249";

// Twelve colours that stay apart from each other and from the greys: no
// grey among them, so a grey never says which scenario or break it is.
inline constexpr const char* palette[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f", "#edc948",
                                          "#b07aa1", "#ff9da7", "#9c755f", "#17becf", "#6b6ecf", "#bcbd22"};
inline constexpr int paletteSize = sizeof(palette) / sizeof(palette[0]);

// One decimal: coordinates.
std::string num(double v);

// A tick step of 1, 2 or 5 times a power of ten giving about `ticks` ticks
// over span (> 0).
double tickStep(double span, double ticks = 10);

// The opening tag with the size (rounded up to whole pixels) and the white
// background.
std::string open(double width, double height);

// The chart's title and the grey line under it, at x.
std::string heading(double x, const std::string& title, const std::string& subtitle);

}  // namespace kavrin::cli::svg
