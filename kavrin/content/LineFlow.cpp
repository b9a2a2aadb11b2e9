#include "kavrin/content/LineFlow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "host/ObjectDataType.h"
#include "host/Variant.h"
#include "kavrin/engine/Api.h"
#include "kavrin/engine/Engine.h"

namespace kavrin::content {

namespace {

FlowStation* stationById(double id) { return id != 0 ? stationOf(api::tonode(id)) : nullptr; }

std::string describe(TreeNode* n) { return n ? "'" + getname(n) + "'" : "nothing"; }

constexpr const char* downstreamVariable = "downstream";

// Connections made so far, in this process: the number each is recorded
// under, so that an opened model makes them again in the same order.
double g_connectionsMade = 0;

void recordConnection(TreeNode* from, TreeNode* to) {
    TreeNode* list = classVariable(from, downstreamVariable);
    char name[32];
    std::snprintf(name, sizeof name, "%.0f", ++g_connectionsMade);
    api::nodepoint(createChild(list, name), to);
}

// True when a part can go from `from` to `target` along the connections.
bool reaches(FlowStation* from, FlowStation* target) {
    std::vector<FlowStation*> stack{from};
    std::unordered_set<FlowStation*> seen{from};
    while (!stack.empty()) {
        FlowStation* s = stack.back();
        stack.pop_back();
        if (s == target) return true;
        for (double id : s->downstreamIds())
            if (FlowStation* next = stationById(id); next && seen.insert(next).second) stack.push_back(next);
    }
    return false;
}

// A part passes from station to station by nested calls within one moment
// (through buffers of capacity 0, or buffers that pass it on at once): a
// line that would nest them deeper than the stack holds stops with a
// message instead.
constexpr int maxPassDepth = 5000;
int g_passDepth = 0;

class Passing {
public:
    Passing() {
        if (++g_passDepth > maxPassDepth) {
            --g_passDepth;
            throw std::runtime_error("parts would be passed on along the line more than " +
                                     std::to_string(maxPassDepth) + " steps deep at one moment");
        }
    }
    ~Passing() { --g_passDepth; }
    Passing(const Passing&) = delete;
    Passing& operator=(const Passing&) = delete;
};

struct Recorded {
    double number = 0;  // 0: from a model saved before lines branched
    TreeNode* from = nullptr;
    TreeNode* to = nullptr;
};

void gatherConnections(TreeNode* root, std::vector<Recorded>& out) {
    std::vector<TreeNode*> stack{root};
    while (!stack.empty()) {
        TreeNode* n = stack.back();
        stack.pop_back();
        if (TreeNode* list = stationOf(n) ? getvarnode(n, downstreamVariable) : nullptr) {
            const auto add = [&](TreeNode* record, double number) {
                if (static_cast<int>(api::getdatatype(record)) == kindCoupling)
                    out.push_back({number, n, api::tonode(api::get(record))});
            };
            add(list, 0);
            const int count = static_cast<int>(api::content(list));
            for (int i = 1; i <= count; ++i) {
                TreeNode* record = api::rank(list, i);
                add(record, std::strtod(getname(record).c_str(), nullptr));
            }
            // Written again below, as the connections are made.
            api::nodeadddata(list, kindNone);
            api::clearcontents(list);
        }
        const int count = static_cast<int>(api::content(n));
        for (int i = count; i >= 1; --i) stack.push_back(api::rank(n, i));
    }
}

}  // namespace

FlowStation::~FlowStation() {
    if (!links_) return;
    for (double id : links_->upstream)
        if (FlowStation* s = stationById(id); s && s->links_) {
            std::erase(s->links_->downstream, links_->selfId);
            s->lineChanged();
        }
    for (double id : links_->downstream)
        if (FlowStation* s = stationById(id); s && s->links_) {
            std::erase(s->links_->upstream, links_->selfId);
            s->lineChanged();
        }
}

FlowStation::Links& FlowStation::links() {
    if (!links_) links_ = std::make_unique<Links>();
    return *links_;
}

const std::vector<double>& FlowStation::downstreamIds() const {
    static const std::vector<double> none;
    return links_ ? links_->downstream : none;
}

bool FlowStation::firstLive(const std::vector<double>& ids) {
    for (double id : ids)
        if (stationById(id)) return true;
    return false;
}

// The neighbours are read by index, one at a time: what a neighbour does
// when told may connect stations or cut them from the line.
bool FlowStation::offerDownstream() {
    if (!links_) return false;
    const Passing passing;
    const std::vector<double>& ids = links_->downstream;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (FlowStation* s = stationById(ids[i]); s && s->acceptPart()) return true;
    return false;
}

bool FlowStation::askUpstream() {
    if (!links_) return false;
    const Passing passing;
    const std::vector<double>& ids = links_->upstream;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (FlowStation* s = stationById(ids[i]); s && s->givePart()) return true;
    return false;
}

void FlowStation::tellUpstreamOfRoom() {
    if (!links_) return;
    const Passing passing;
    const std::vector<double>& ids = links_->upstream;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (FlowStation* s = stationById(ids[i])) s->roomFreed();
}

void FlowStation::tellDownstreamOfPart() {
    if (!links_) return;
    const Passing passing;
    const std::vector<double>& ids = links_->downstream;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (FlowStation* s = stationById(ids[i])) s->partAvailable();
}

void requireNotNegative(double value, TreeNode* self, const char* variableName, const char* zeroMeans) {
    if (!std::isnan(value) && value >= 0) return;
    char shown[32] = "NaN, not a number";
    if (!std::isnan(value)) std::snprintf(shown, sizeof shown, "%g, below 0", value);
    throw std::runtime_error(std::string(variableName) + " of " + (self ? nodePath(self) : std::string("a station")) +
                             " is " + shown + ": give 0 (" + zeroMeans + ") or more");
}

double timeValue(TreeNode* variable, TreeNode* self, const char* variableName, const char* zeroMeans) {
    if (!variable) return 0;
    double value = 0;
    if (isCode(variable)) {
        const std::string callName = getname(classOf(self)) + " " + variableName;
        kavrin::guarded(callName, [&] { value = callCode(variable, Variant(self)).toNumber(); });
    } else {
        value = api::get(variable);
    }
    requireNotNegative(value, self, variableName, zeroMeans);
    return std::isfinite(value) && value > 0 ? value : 0;
}

void connect(TreeNode* from, TreeNode* to) {
    FlowStation* a = stationOf(from);
    FlowStation* b = stationOf(to);
    if (!a) throw std::runtime_error(describe(from) + " is no Source, Machine or Buffer");
    if (!b) throw std::runtime_error(describe(to) + " is no Machine, Buffer or Sink");
    if (a == b) throw std::runtime_error(describe(from) + " cannot be connected to itself");
    if (!a->canSend()) throw std::runtime_error(describe(from) + " sends no parts on");
    if (!b->canReceive()) throw std::runtime_error(describe(to) + " takes no parts");
    // A loop would let a part be passed round for ever within one moment.
    if (reaches(b, a))
        throw std::runtime_error("connecting " + describe(from) + " to " + describe(to) + " closes a loop");

    const double fromId = nodeId(from);
    const double toId = nodeId(to);
    FlowStation::Links& out = a->links();
    FlowStation::Links& in = b->links();
    if (std::find(out.downstream.begin(), out.downstream.end(), toId) != out.downstream.end()) return;
    out.selfId = fromId;
    in.selfId = toId;
    out.downstream.push_back(toId);
    in.upstream.push_back(fromId);
    recordConnection(from, to);
    // A part held, or room waiting for one, moves on now. Before the first
    // reset no station holds or waits for anything.
    if (!modelWasReset()) return;
    a->roomFreed();
    b->partAvailable();
}

void reconnectLine(TreeNode* root) {
    std::vector<Recorded> connections;
    gatherConnections(root, connections);
    std::stable_sort(connections.begin(), connections.end(),
                     [](const Recorded& x, const Recorded& y) { return x.number < y.number; });
    for (const Recorded& c : connections) {
        try {
            connect(c.from, c.to);
        } catch (const std::runtime_error&) {
            // No longer a connection of two stations: dropped.
        }
    }
}

}  // namespace kavrin::content
