// Member schedule assembly: at every reset with a positive run length the
// plans of all breaks become one ordered, non-overlapping schedule per
// member, written into a fresh MemberBreakInfo under memberList.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "breaks/Break.h"
#include "breaks/BreakManager.h"
#include "breaks/MemberBreakInfo.h"
#include "breaks/ScheduleTime.h"
#include "common/ExceptionDefault.h"
#include "host/HostBinding.h"

namespace {

// Gap left between an interval and the one pushed back behind it.
constexpr double overlapGap = 0.0000001;

// A break plans into the manager's records for the length of one plan.
// What the plan leaves in the break's list (its trigger failed) goes back
// here, while the pool surely lives; the break's own memory outlives the
// plan even when trigger code deleted it, as the host defers such deaths.
class PlanningInto {
public:
    PlanningInto(Break& aBreak, RecordPool& pool) : aBreak_(aBreak) { aBreak.recordPool = &pool; }
    ~PlanningInto() {
        aBreak_.breakDownTimes.clear();
        aBreak_.recordPool = nullptr;
    }
    PlanningInto(const PlanningInto&) = delete;
    PlanningInto& operator=(const PlanningInto&) = delete;

private:
    Break& aBreak_;
};

// The members met so far: pointers in one open-addressed table, kept at
// most half full. A node-based set took a heap block per member.
class MemberSet {
public:
    // True when m was not in the set yet. m is not null.
    bool insert(TreeNode* m) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        std::size_t i = home(m);
        for (; slots_[i]; i = (i + 1) & (slots_.size() - 1))
            if (slots_[i] == m) return false;
        slots_[i] = m;
        ++count_;
        return true;
    }

private:
    std::size_t home(TreeNode* m) const {
        return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(m) * 0x9e3779b97f4a7c15ull) >> shift_);
    }
    void grow() {
        std::vector<TreeNode*> old(slots_.empty() ? 16 : 2 * slots_.size(), nullptr);
        old.swap(slots_);
        shift_ = 64;
        for (std::size_t n = slots_.size(); n > 1; n /= 2) --shift_;
        count_ = 0;
        for (TreeNode* m : old)
            if (m) insert(m);
    }
    std::vector<TreeNode*> slots_;  // a power of two of them; null: free
    unsigned shift_ = 64;
    std::size_t count_ = 0;
};

// The members of all registered breaks, each once, in order of first
// appearance. The set beside the list keeps the collection linear in the
// number of member entries.
std::vector<TreeNode*> collectMembers(BreakManager& manager) {
    std::vector<TreeNode*> members;
    MemberSet seen;
    // The break count is read anew before every pass, as a planning trigger
    // could add breaks on the way.
    for (int i = 1; i <= static_cast<int>(host::content(manager.breakList)); ++i) {
        Break* aBreak = manager.getBreak(i);
        if (!aBreak) continue;
        for (int j = 1; j <= aBreak->getMemberCount(); ++j) {
            TreeNode* member = aBreak->getMember(j);
            if (member && seen.insert(member)) members.push_back(member);
        }
    }
    return members;
}

bool startsBefore(const BreakDownTimePtr& a, const BreakDownTimePtr& b) { return a->startTime < b->startTime; }

// One member's plans, each break's sorted by start as a mean-time or evenly
// placed break plans it, merged into one list by start; among equal starts
// the earlier break's records come first, as a stable sort orders them.
// False, leaving list alone, when a plan is not sorted. runs holds the
// offset in list at which each plan after the first begins; scratch is
// room the merge reuses from member to member.
bool mergeSortedPlans(BreakDownTimeList& list, const std::vector<std::size_t>& runs, BreakDownTimeList& scratch) {
    std::size_t from = 0;
    for (std::size_t i = 0; i <= runs.size(); ++i) {
        const std::size_t to = i < runs.size() ? runs[i] : list.size();
        if (!std::is_sorted(list.begin() + static_cast<std::ptrdiff_t>(from),
                            list.begin() + static_cast<std::ptrdiff_t>(to), startsBefore))
            return false;
        from = to;
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto middle = list.begin() + static_cast<std::ptrdiff_t>(runs[i]);
        const auto end = i + 1 < runs.size() ? list.begin() + static_cast<std::ptrdiff_t>(runs[i + 1]) : list.end();
        // Only what the next plan overlaps moves.
        if (middle == list.begin() || middle == end || !startsBefore(*middle, *(middle - 1))) continue;
        scratch.clear();
        scratch.reserve(static_cast<std::size_t>(end - list.begin()));
        std::merge(std::make_move_iterator(list.begin()), std::make_move_iterator(middle),
                   std::make_move_iterator(middle), std::make_move_iterator(end), std::back_inserter(scratch),
                   startsBefore);
        std::move(scratch.begin(), scratch.end(), list.begin());
    }
    scratch.clear();
    return true;
}

// The break that owns the partner of one entry of a member's "breaks".
Break* breakOfEntry(TreeNode* entry) {
    TreeNode* partner = host::tonode(host::get(entry));
    return Break::of(host::nodedata(host::ownerobject(partner)));
}

// A member is planned while it is a live object: planning code may delete
// any member, the one being planned included.
bool isLiveObject(TreeNode* member) {
    constexpr double objectKind = 4;
    return host::validlink(member, "member") != 0 && host::getdatatype(member) == objectKind;
}

}  // namespace

void BreakManager::assembleMemberSchedules() {
    const std::vector<TreeNode*> members = collectMembers(*this);
    const std::vector<char> absorbing = absorbingBreaks();
    BreakDownTimeList absorbed;

    memberBreakInfos.clear();

    BreakDownTimeList tempBreakDownTimes;
    BreakDownTimeList mergeRoom;
    std::vector<std::size_t> planStarts;  // where each plan after the first begins
    for (TreeNode* member : members) {
        tempBreakDownTimes.clear();
        planStarts.clear();
        if (!isLiveObject(member)) continue;
        TreeNode* memberBreaks = host::assertvariable(member, "breaks", 0);
        // A break the member names twice is asked twice.
        for (int k = 1; k <= static_cast<int>(host::content(memberBreaks)); ++k) {
            Break* aBreak = breakOfEntry(host::rank(memberBreaks, k));
            if (!aBreak) continue;
            {
                PlanningInto planning(*aBreak, records);
                aBreak->generateBreakDownTimes(member);
                if (!tempBreakDownTimes.empty() && !aBreak->breakDownTimes.empty())
                    planStarts.push_back(tempBreakDownTimes.size());
                collectBreakDownTimes(*aBreak, tempBreakDownTimes);
            }
            if (!stillHolds(holder, this)) return;  // the manager itself went
            if (!isLiveObject(member)) break;
        }
        if (!isLiveObject(member)) continue;
        if (!mergeSortedPlans(tempBreakDownTimes, planStarts, mergeRoom)) sortBreakDownTimes(tempBreakDownTimes);
        absorbed.clear();
        if (absorbing.empty())
            resolveOverlaps(tempBreakDownTimes);
        else
            resolveOverlapsAbsorbing(tempBreakDownTimes, absorbing, absorbed);

        auto* info = new MemberBreakInfo();
        if (!memberBreakInfos.append(info)) {  // no memberList to hold it
            delete info;
            continue;
        }
        // The tree owns the info from here on.
        info->initForMember(member);
        for (const auto& record : tempBreakDownTimes)
            if (!isScheduleTime(record->startTime) || !isScheduleTime(record->endTime))
                failWith("BreakManager::assembleMemberSchedules",
                         std::string("a break of ") + Break::getNodeName(member) + " is planned from " +
                             formatTime(record->startTime) + " to " + formatTime(record->endTime) +
                             ", beyond the schedules' range of whole-number times (-2147483648 to 2147483647)");
        for (auto& record : tempBreakDownTimes) {
            info->addBreakEntry(record->breakRank, record->startTime, record->endTime);
            record.reset();
        }
        for (const auto& part : absorbed) info->addAbsorbed(part->breakRank, part->startTime, part->endTime);
    }
}

void BreakManager::collectBreakDownTimes(Break& aBreak, BreakDownTimeList& list) {
    // The first break of a member (most members have one) hands its whole
    // list over; the two lists trade their room.
    if (list.empty()) {
        list.swap(aBreak.breakDownTimes);
        return;
    }
    list.insert(list.end(), std::make_move_iterator(aBreak.breakDownTimes.begin()),
                std::make_move_iterator(aBreak.breakDownTimes.end()));
    aBreak.breakDownTimes.clear();
}

void BreakManager::sortBreakDownTimes(BreakDownTimeList& list) {
    const auto byStart = [](const BreakDownTimePtr& a, const BreakDownTimePtr& b) {
        return a->startTime < b->startTime;
    };
    // Plans of a single mean-time or evenly placed break arrive sorted.
    if (std::is_sorted(list.begin(), list.end(), byStart)) return;
    std::stable_sort(list.begin(), list.end(), byStart);
}

void BreakManager::resolveOverlaps(BreakDownTimeList& list) {
    const double total = getTotalTime();
    for (std::size_t i = 1; i < list.size(); ++i) {
        const double previousEnd = list[i - 1]->endTime;
        BreakDownTime& current = *list[i];
        if (previousEnd > current.startTime) {
            const double duration = current.endTime - current.startTime;
            const double newStartTime = previousEnd + overlapGap;
            const double newEndTime = total > newStartTime + duration ? newStartTime + duration : total;
            current.startTime = newStartTime;
            current.endTime = newEndTime;
        }
    }
}
