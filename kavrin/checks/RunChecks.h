// Checks of a model after its run: where the break manager plans what the
// modeller cannot have meant, one warning each (Warnings.h). What the
// module does is kept; these only tell.
//
// - breaks have members but the run length (totalTime) is not above 0:
//   nothing is planned;
// - the run goes past the run length: no break is planned after it;
// - a percent break's upTimePercent lies outside 0..1 (a percentage given
//   for a fraction);
// - a break whose stored intervals are shorter than one time unit, or whose
//   planned down time the whole-number event times change by more than a
//   hundredth: the model's time unit is too coarse.
#pragma once

namespace kavrin::checks {

// runEnd: the model time the run reached (0 when the model did not run).
void checkRun(double runEnd);

}  // namespace kavrin::checks
