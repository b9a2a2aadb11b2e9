// The host's opaque handles. The module holds pointers to them and never
// looks inside; only the host (kavrin/) defines them.
#pragma once

// A node of the host's model tree. Objects, variables, couplings, bundles,
// code and global tables all live in nodes, which belong to the host.
struct TreeNode;

// The host's record of one command call; commands read their 1-based
// parameters by passing it back to the host's _param.
struct CallPoint;
