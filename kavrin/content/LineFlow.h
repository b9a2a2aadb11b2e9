// The flow of parts along a line: stations (a Source, Machines, Buffers, a
// Sink) connected one after the other with connect(from, to).
//
// A station hands a part on only when the next one takes it, at once: a
// Machine takes a part while it waits for one and is up, a Buffer while it
// holds fewer than its capacity, a Sink always. What cannot be handed on is
// held by its station, which is then blocked; a station that finds nothing
// to take is starved. Either side tells the other when that changes (room
// freed, part available), so a held part moves on at the model time the
// room appears. A Buffer of capacity 0 holds nothing: a part passes through
// it only when the station after it takes it at once.
//
// Stations refer to each other by node id, so a station whose node is
// deleted is simply no longer connected. Each sending station also keeps
// its connection in the tree, in its variable "downstream" (a coupling
// pointing at the station after it), so that a saved model can be
// connected again when it is opened (reconnectLine).
#pragma once

#include "host/Export.h"
#include "host/TreeNode.h"

namespace kavrin::content {

class FlowStation {
public:
    virtual ~FlowStation() = default;

    // A part offered by the station before; true when this one took it.
    virtual bool acceptPart() { return false; }
    // A part asked for by the station after; true when this one gave it.
    virtual bool givePart() { return false; }
    // The station after has room again / the station before has a part.
    virtual void roomFreed() {}
    virtual void partAvailable() {}

    virtual bool canSend() const { return true; }

    // What the station counts starts again from zero now (the end of an
    // experiment's warm-up); its parts and state go on.
    virtual void restartStatistics() {}
    // One of its time-weighted statistics is read: bring them up to the clock.
    virtual void refreshStatistics() {}
    virtual bool canReceive() const { return true; }

    FlowStation* upstream() const;
    FlowStation* downstream() const;
    bool connected() const { return upstreamId_ != 0 || downstreamId_ != 0; }

    // Forgets both neighbours (a reset keeps them; a model cleared drops them).
    void disconnect() { upstreamId_ = downstreamId_ = 0; }

private:
    friend void connect(TreeNode* from, TreeNode* to);
    double upstreamId_ = 0;
    double downstreamId_ = 0;
};

// The value of a time variable: a number, or code run with self as
// param(1). 0 (none) when it gives no finite number of 0 or more, but a
// negative number or NaN is refused: std::runtime_error naming the object
// and the variable.
double timeValue(TreeNode* variable, TreeNode* self, const char* variableName, const char* zeroMeans);

// Throws, naming the object and the variable, when value is NaN or
// negative; zeroMeans says what 0 does ("no parts").
void requireNotNegative(double value, TreeNode* self, const char* variableName, const char* zeroMeans);

// The station an object node holds, or null.
FlowStation* stationOf(TreeNode* objectNode);

// Makes `to` the station after `from` (and `from` the one before `to`),
// replacing earlier connections of either end. Throws std::runtime_error,
// with a message for the user, when either is no station, cannot send or
// receive, is the same as the other, or when the connection closes a loop.
void connect(TreeNode* from, TreeNode* to);

// Connects again, as their "downstream" variables say, the stations of the
// tree below root (an opened model). A connection that no longer holds is
// dropped from the variable.
KAVRIN_VISIBLE void reconnectLine(TreeNode* root);

}  // namespace kavrin::content
