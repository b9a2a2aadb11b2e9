// The flow of parts along a line: stations (Sources, Machines, Buffers,
// Sinks) connected with connect(from, to). A line may branch: a station
// may send to several stations and take from several.
//
// A station hands a part on only when a station after it takes it, at
// once: a Machine takes a part while it waits for one and is up, a Buffer
// while it holds fewer than its capacity, a Sink always. What cannot be
// handed on is held by its station, which is then blocked; a station that
// finds nothing to take is starved. Either side tells the other when that
// changes (room freed, part available), so a held part moves on at the
// model time the room appears. A Buffer of capacity 0 holds nothing: a
// part passes through it only when a station after it takes it at once.
//
// The order of connections is the rule of the branches. A part goes to
// the first station after its own, in the order they were connected, that
// takes it. A station with room asks the stations before it in the order
// they were connected, and the first that has a part gives it: when
// several hold parts, the one connected first is served first.
//
// Stations refer to each other by node id. A station whose object goes
// away (its node deleted, or other data put on it) is cut from the line
// at once: each neighbour forgets it and looks again, by an event at that
// moment, at what it holds and waits for, as a station with the
// neighbours it has left. Each sending station also keeps its connections
// in the tree, in its variable "downstream": one child per station after
// it, in order, a coupling to that station named by the connection's
// number in the order all were made, so that a saved model is connected
// again as it was when it is opened (reconnectLine).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "host/Export.h"
#include "host/TreeNode.h"

namespace kavrin::content {

class FlowStation {
public:
    // Cuts the station from the line: every neighbour that lives forgets
    // it and is told (lineChanged).
    virtual ~FlowStation();

    // A part offered by a station before; true when this one took it.
    virtual bool acceptPart() { return false; }
    // A part asked for by a station after; true when this one gave it.
    virtual bool givePart() { return false; }
    // A station after has room again / a station before has a part.
    virtual void roomFreed() {}
    virtual void partAvailable() {}
    // A neighbour was cut from the line; called from its destructor, so a
    // station only plans an event of the moment to look again.
    virtual void lineChanged() {}

    virtual bool canSend() const { return true; }
    virtual bool canReceive() const { return true; }

    // What the station counts starts again from zero now (the end of an
    // experiment's warm-up); its parts and state go on.
    virtual void restartStatistics() {}
    // One of its time-weighted statistics is read: bring them up to the clock.
    virtual void refreshStatistics() {}

    bool hasUpstream() const { return links_ && firstLive(links_->upstream); }
    bool hasDownstream() const { return links_ && firstLive(links_->downstream); }
    bool connected() const { return hasUpstream() || hasDownstream(); }

    // Offers a part to the stations after, in the order connected; true
    // when one took it.
    bool offerDownstream();
    // Asks the stations before, in the order connected, for a part; true
    // when one gave it.
    bool askUpstream();
    // Tells the stations before, in order, that there is room here; the
    // stations after that a part is here.
    void tellUpstreamOfRoom();
    void tellDownstreamOfPart();

    // The parts it holds now: a Machine's part in progress or finished, a
    // Buffer's contents, the part a Source has made and not handed on.
    virtual double partsHeld() const { return 0; }

    const std::vector<double>& downstreamIds() const;

private:
    friend void connect(TreeNode* from, TreeNode* to);
    static bool firstLive(const std::vector<double>& ids);
    // Made at the first connection, kept to the end: most stations of a
    // large model are Machines in no line.
    struct Links {
        double selfId = 0;
        std::vector<double> upstream;    // in the order connected
        std::vector<double> downstream;  // in the order connected
    };
    Links& links();
    std::unique_ptr<Links> links_;
};

// The value of a time variable: a number, or code run with self as
// param(1). 0 (none) when it gives no finite number of 0 or more, but a
// negative number or NaN is refused: std::runtime_error naming the object
// and the variable.
double timeValue(TreeNode* variable, TreeNode* self, const char* variableName, const char* zeroMeans);

// Throws, naming the object and the variable, when value is NaN or
// negative; zeroMeans says what 0 does ("no parts").
void requireNotNegative(double value, TreeNode* self, const char* variableName, const char* zeroMeans);

// The station an object node holds, or null (StationKinds.cpp).
FlowStation* stationOf(TreeNode* objectNode);
// Its class's name ("Source", "Machine", "Buffer", "Sink"), or null.
const char* stationKind(TreeNode* objectNode);

// Adds `to` to the stations after `from`, and `from` to the stations before
// `to`, each last; a pair connected already stays as it is. A station that
// holds a part or waits for one looks again at once. Throws
// std::runtime_error, with a message for the user, when either is no
// station, cannot send or receive, is the same as the other, or when the
// connection closes a loop.
void connect(TreeNode* from, TreeNode* to);

// Connects again, as their "downstream" variables say, the stations of the
// tree below root (an opened model), in the order the connections were
// made; a variable that holds one coupling itself (a model saved before
// lines branched) stands for one connection. A connection that no longer
// holds is dropped from the variable.
KAVRIN_VISIBLE void reconnectLine(TreeNode* root);

}  // namespace kavrin::content
