/*
 * Draws a one-line progress display on standard error from a callback that the engine calls during
 * a run. The constructor starts a fresh g_state and registers draw, which limits its own redraws;
 * finish unregisters it and clears the line. draw receives no object, so the state is one global
 * for the process: two bars alive at once would share it, and finishing either would end both.
 */
#include "kavrin/cli/ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "kavrin/engine/Engine.h"
#include "kavrin/files/NumberText.h"

namespace kavrin::cli {

namespace {

using Clock = std::chrono::steady_clock;

struct State {
    bool active = false;
    bool shown = false;
    Clock::time_point started, lastDrawn;
    std::uint64_t lastExecuted = 0;  // at the last redraw
};
State g_state;

constexpr auto showAfter = std::chrono::seconds(1);
constexpr auto redrawEvery = std::chrono::milliseconds(200);

std::string rate(double perSecond) {
    char buf[32];
    if (perSecond >= 1e6)
        std::snprintf(buf, sizeof buf, "%.1fM", perSecond / 1e6);
    else if (perSecond >= 1e3)
        std::snprintf(buf, sizeof buf, "%.1fk", perSecond / 1e3);
    else
        std::snprintf(buf, sizeof buf, "%.0f", perSecond);
    return buf;
}

void erase() {
    // Nothing is written unless a bar is on screen, so a second call is harmless.
    if (!g_state.shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    g_state.shown = false;
}

void draw(double now, double stop, std::uint64_t executed, bool done) {
    if (done) {
        erase();  // what the script prints next starts on a clean line
        return;
    }
    const Clock::time_point t = Clock::now();
    if (t - g_state.started < showAfter || t - g_state.lastDrawn < redrawEvery) return;
    // Events per second since the last redraw (a reset starts the count anew).
    const Clock::time_point since = g_state.lastExecuted > 0 ? g_state.lastDrawn : g_state.started;
    // After a reset the count may be below the last one: with 9000 before and 500 now, before is 0
    // and 500 events are counted, where the unsigned subtraction would otherwise wrap around.
    const std::uint64_t before = executed >= g_state.lastExecuted ? g_state.lastExecuted : 0;
    const double seconds = std::chrono::duration<double>(t - since).count();
    const double perSecond = static_cast<double>(executed - before) / std::max(seconds, 1e-9);
    g_state.lastDrawn = t;
    g_state.lastExecuted = executed;
    g_state.shown = true;
    constexpr int width = 30;
    std::string line = "\r";
    // An infinite or zero stop time gives no share to draw, so only the time reached is shown.
    if (std::isfinite(stop) && stop > 0) {
        const double share = std::clamp(now / stop, 0.0, 1.0);
        // A share of 0.5 fills 15 of the 30 cells and leaves 15 dots.
        const int filled = static_cast<int>(share * width);
        line += "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] ";
        char buf[16];
        std::snprintf(buf, sizeof buf, "%3.0f%%", share * 100);
        line += std::string(buf) + "  time " + files::readableNumber(now) + " of " + files::readableNumber(stop);
    } else {
        line += "time " + files::readableNumber(now);
    }
    // The closing escape clears what a longer previous line left behind.
    line += "  " + rate(perSecond) + " events/s\033[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

ProgressBar::ProgressBar() {
    if (!::isatty(STDERR_FILENO)) return;
    g_state = State{};
    g_state.active = true;
    g_state.started = Clock::now();
    setRunProgress(&draw);
}

void ProgressBar::finish() {
    // The destructor calls this again after an explicit finish; the state reset below makes that
    // second call return here.
    if (!g_state.active) return;
    setRunProgress(nullptr);
    erase();
    g_state = State{};
}

ProgressBar::~ProgressBar() { finish(); }

}  // namespace kavrin::cli
