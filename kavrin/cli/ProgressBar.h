// The run's progress on standard error: model time reached of the stop
// time and events per second, redrawn in place. Shown only when standard
// error is a terminal and only once a run has taken more than a second, so
// short runs, tests and redirected output see nothing of it.
#pragma once

namespace kavrin::cli {

class ProgressBar {
public:
    // Shows progress for the runs made while it lives, if standard error is
    // a terminal.
    ProgressBar();
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Takes the bar off the screen (before the report is printed).
    void finish();
};

}  // namespace kavrin::cli
