// The bind pass in progress: what SimpleDataType's bind machinery reads
// while a data object's bind() runs. Passes nest (a bind may display
// another object); each restores the one it interrupted.
#pragma once

#include <string>

class SimpleDataType;

namespace kavrin::detail {

struct BindPass {
    explicit BindPass(int m) : mode(m) {}
    int mode;
    bool verbose = false;
    std::string display;       // display passes append here
    double curValue = 0;       // value passes read and write this
    std::string curValueName;  // the member a value pass is about
    bool matched = false;      // a value pass met its member
};

// The pass running now, or null outside every pass.
BindPass* currentBindPass();

// Runs d->bind() with pass current; the previous pass is current again
// afterwards, also when bind throws (the failure passes on).
void runBindPass(SimpleDataType* d, BindPass& pass);

}  // namespace kavrin::detail
