// The overlap pass of breaks marked "absorb": an interval of such a break
// that begins while the member is down for another break is not pushed
// back. What lies inside the other is dropped, what sticks out is kept.
// Off unless some break absorbs; the plain pass then runs as it always did.
#include <string>

#include "breaks/Break.h"
#include "breaks/BreakManager.h"
#include "breaks/MemberBreakInfo.h"
#include "host/HostBinding.h"

namespace {

constexpr double overlapGap = 0.0000001;

bool absorbs(const std::vector<char>& absorbing, int rank) {
    return rank >= 1 && rank <= static_cast<int>(absorbing.size()) && absorbing[static_cast<std::size_t>(rank) - 1];
}

}  // namespace

std::vector<char> BreakManager::absorbingBreaks() {
    std::vector<char> absorbing;
    bool any = false;
    const int count = static_cast<int>(host::content(breakList));
    for (int rank = 1; rank <= count; ++rank) {
        Break* aBreak = getBreak(rank);
        // An optional variable: a break without it does not absorb.
        const bool on = aBreak && host::get(host::node(">absorb", aBreak->holder)) != 0;
        absorbing.push_back(on ? 1 : 0);
        any = any || on;
    }
    if (!any) absorbing.clear();
    return absorbing;
}

void BreakManager::resolveOverlapsAbsorbing(BreakDownTimeList& list, const std::vector<char>& absorbing,
                                            BreakDownTimeList& absorbed) {
    const double total = getTotalTime();
    std::size_t kept = 0;  // list[0, kept) is the schedule so far
    for (std::size_t i = 0; i < list.size(); ++i) {
        BreakDownTime& current = *list[i];
        if (kept > 0) {
            const BreakDownTime& previous = *list[kept - 1];
            const double previousEnd = previous.endTime;
            if (previousEnd > current.startTime) {
                if (absorbs(absorbing, current.breakRank) && previous.breakRank != current.breakRank) {
                    const double inside = current.endTime < previousEnd ? current.endTime : previousEnd;
                    absorbed.emplace_back(new BreakDownTime(current.startTime, inside, current.breakRank));
                    if (!(current.endTime > previousEnd + overlapGap)) continue;  // wholly inside: dropped
                    current.startTime = previousEnd + overlapGap;
                } else {
                    const double duration = current.endTime - current.startTime;
                    const double newStartTime = previousEnd + overlapGap;
                    current.startTime = newStartTime;
                    current.endTime = total > newStartTime + duration ? newStartTime + duration : total;
                }
            }
        }
        if (kept != i) list[kept] = std::move(list[i]);
        ++kept;
    }
    list.resize(kept);
}

void MemberBreakInfo::addAbsorbed(int breakRank, double startTime, double endTime) {
    constexpr double bundleKind = 6;
    constexpr double numberFieldType = 1;
    TreeNode* absorbedTable = host::node("/_absorbed", holder);
    if (!absorbedTable) {
        absorbedTable = host::nodeinsertinto(holder);
        host::setname(absorbedTable, "_absorbed");
        host::nodeadddata(absorbedTable, bundleKind);
        host::addbundlefield(absorbedTable, "breakRank", numberFieldType, 0);
        host::addbundlefield(absorbedTable, "starTime", numberFieldType, 0);
        host::addbundlefield(absorbedTable, "endTime", numberFieldType, 0);
    }
    host::addbundleentry(absorbedTable, Variant(breakRank), Variant(startTime), Variant(endTime), noValue, noValue,
                         noValue, noValue, noValue, noValue, noValue);
}
