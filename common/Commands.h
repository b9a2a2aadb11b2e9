// The calling form of every exported command: the host passes seven
// arguments, of which the module reads only the call point (through
// host::_param). Commands that hand a node back return a Variant and are
// exported under their C++ symbols; the others return a number and are
// exported under their bare names.
#pragma once

#include "host/Export.h"
#include "host/TreeNode.h"
#include "host/Variant.h"

#define OSTRELLE_COMMAND_PARAMS                                                                   \
    int /*flags*/, TreeNode* /*c*/, TreeNode* /*i*/, void* /*eventdata*/, void* /*userdata*/, \
        TreeNode* /*involved*/, CallPoint* call

// double name_nodefunction(OSTRELLE_COMMAND_PARAMS)
#define OSTRELLE_NUMBER_COMMAND(name) extern "C" KAVRIN_VISIBLE double name##_nodefunction(OSTRELLE_COMMAND_PARAMS)
// Variant name_nodefunction(OSTRELLE_COMMAND_PARAMS), with C++ linkage.
#define OSTRELLE_VARIANT_COMMAND(name) KAVRIN_VISIBLE Variant name##_nodefunction(OSTRELLE_COMMAND_PARAMS)
