/*
 * Shares a limited number of repairers among stopped machines and measures how much they are used.
 * A request either takes a repairer at once or queues the machine's node id, and a release passes
 * the freed repairer to the front of that queue. Both run count() before the number busy changes,
 * because the busy time is an area summed over the clock. A process-wide list of crews feeds the
 * report of their states.
 */
#include "kavrin/content/Crew.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

#include "kavrin/content/Content.h"
#include "kavrin/content/Machine.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::content {

int Crew::live_ = 0;

namespace {
std::vector<Crew*>& liveCrews() {
    static std::vector<Crew*> crews;
    return crews;
}
}  // namespace

Crew::Crew() {
    ++live_;
    liveCrews().push_back(this);
}

Crew::~Crew() {
    --live_;
    auto& crews = liveCrews();
    crews.erase(std::remove(crews.begin(), crews.end(), this), crews.end());
}

std::vector<CrewState> crewStates() {
    std::vector<std::pair<double, Crew*>> crews;
    for (Crew* c : liveCrews())
        if (c->holder) crews.emplace_back(nodeId(c->holder), c);
    // Ordered by node id, so the report does not depend on the order the crews were constructed
    // in.
    std::sort(crews.begin(), crews.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<CrewState> out;
    for (const auto& [id, c] : crews)
        out.push_back({getname(c->holder), c->size(), c->repairs(), c->busyTime(), c->window()});
    return out;
}

void Crew::bindVariables() {
    api::bindobjectclassvariable(holder, size_, "size", className);
    KavrinEventHandler::bindVariables();
}

int Crew::size() {
    const double n = size_ ? api::get(size_) : 1;
    // Written as !(n >= 1) so that NaN is refused too.
    if (!(n >= 1) || !std::isfinite(n) || n != std::floor(n)) {
        char text[32];
        const auto r = std::to_chars(text, text + sizeof text, n);
        throw std::runtime_error("the size of crew " + nodePath(holder) + " must be a whole number of 1 or more, not " +
                                 std::string(text, r.ptr));
    }
    // The cap keeps the conversion within int: a size of 5e9 counts as 1e9.
    return static_cast<int>(std::min(n, 1e9));
}

double Crew::onReset() {
    KavrinEventHandler::onReset();
    size();  // refused now rather than at the first repair
    busy_ = 0;
    waiting_.clear();
    repairs_ = 0;
    busyArea_ = 0;
    lastChange_ = since_ = kavrin::time();
    return 0;
}

void Crew::count() {
    const double now = kavrin::time();
    // Two repairers busy from 10 to 15 add 2 * 5 = 10.
    busyArea_ += busy_ * std::max(0.0, now - lastChange_);
    lastChange_ = std::max(lastChange_, now);
}

bool Crew::request(double machineId) {
    if (busy_ < size()) {
        count();
        ++busy_;
        repairs_ += 1;
        return true;
    }
    waiting_.push_back(machineId);
    return false;
}

void Crew::release() {
    count();
    if (busy_ > 0) --busy_;
    // The size is read again on each pass: raised from 1 to 3, one release can serve three
    // machines; lowered, it may serve none.
    while (!waiting_.empty() && busy_ < size()) {
        const double id = waiting_.front();
        waiting_.pop_front();
        auto* m = dynamic_cast<Machine*>(objectOf(api::tonode(id)));
        // An id that no longer leads to a Machine is dropped without using up a repairer.
        if (!m) continue;
        ++busy_;
        repairs_ += 1;
        m->repairerGranted(this);
    }
}

void Crew::forget(double machineId) {
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), machineId), waiting_.end());
}

void Crew::restartStatistics() {
    // Moves lastChange_ to the clock, so time before the restart is not charged to the new window;
    // repairs under way keep their repairers.
    count();
    busyArea_ = 0;
    repairs_ = 0;
    since_ = kavrin::time();
}

double Crew::busyTime() {
    count();
    return busyArea_;
}

double Crew::window() const { return std::max(0.0, kavrin::time() - since_); }

Crew* Crew::ofBreak(TreeNode* breakObject) {
    TreeNode* var = getvarnode(breakObject, "crew");
    if (!var || api::getdatatype(var) != static_cast<double>(kindCoupling))
        return nullptr;  // a number there names no crew
    return dynamic_cast<Crew*>(objectOf(api::tonode(api::get(var))));
}

}  // namespace kavrin::content
