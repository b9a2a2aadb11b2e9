// The host engine functions a module binds by name at attach.
//
// One list, two users: the module expands it into the table of bound
// function pointers (host/HostBinding.h), the host expands it into its
// declarations and its name registry (kavrin/engine/Api.h), so both sides
// agree on every name and signature at compile time.
//
// Every function accepts a null node and answers it with its empty answer
// (0, null, empty text); none of them throws for bad input.
#pragma once

#include <cstddef>

#include "host/TreeNode.h"
#include "host/Variant.h"

class SimpleDataType;
class CouplingDataType;

// clang-format off
#define KAVRIN_TEN_VALUES                                                                               \
    const Variant &, const Variant &, const Variant &, const Variant &, const Variant &, const Variant &, \
        const Variant &, const Variant &, const Variant &, const Variant &

// X(result, name, (parameter types))
#define KAVRIN_HOST_FUNCTIONS(X)                                                          \
    /* tree */                                                                            \
    X(TreeNode*, model, ())                                                               \
    X(TreeNode*, library, ())                                                             \
    X(TreeNode*, node, (const char* path, TreeNode* start))                               \
    X(double, objectexists, (TreeNode * n))                                               \
    X(double, content, (TreeNode * n))                                                    \
    X(TreeNode*, rank, (TreeNode * n, double r))                                          \
    X(TreeNode*, first, (TreeNode * n))                                                   \
    X(TreeNode*, last, (TreeNode * n))                                                    \
    X(double, getrank, (TreeNode * n))                                                    \
    X(TreeNode*, ownerobject, (TreeNode * n))                                             \
    X(double, get, (TreeNode * n))                                                        \
    X(double, getnodenum, (TreeNode * n))                                                 \
    X(double, set, (TreeNode * n, double v))                                              \
    X(TreeNode*, tonode, (double id))                                                     \
    X(double, setname, (TreeNode * n, const char* name))                                  \
    X(const char*, namebbgetbuffer, (TreeNode * n))                                       \
    X(double, validlink, (TreeNode * n, const char* context))                             \
    X(double, setrank, (TreeNode * n, double r))                                          \
    X(double, switch_hidelabel, (TreeNode * n, double on))                                \
    X(double, clearcontents, (TreeNode * n))                                              \
    X(TreeNode*, nodeinsertinto, (TreeNode * n))                                          \
    X(double, nodeadddata, (TreeNode * n, double kind))                                   \
    X(double, transfernode, (TreeNode * n, TreeNode * destination))                       \
    X(TreeNode*, assertvariable, (TreeNode * object, const char* name, double kind))      \
    X(double, nodepoint, (TreeNode * from, TreeNode * to))                                \
    X(double, getdatatype, (TreeNode * n))                                                \
    X(double, nodeaddsimpledata, (TreeNode * n, SimpleDataType * d, double flags))        \
    X(double, nodeaddcouplingdata, (TreeNode * n, CouplingDataType * d, double flags))    \
    X(SimpleDataType*, nodedata, (TreeNode * n))                                          \
    /* bundles */                                                                         \
    X(double, clearbundle, (TreeNode * b, double flags))                                  \
    X(double, addbundlefield, (TreeNode * b, const char* name, double type, double size)) \
    X(double, addbundleentry, (TreeNode * b, KAVRIN_TEN_VALUES))                          \
    X(double, getbundlenrentries, (TreeNode * b))                                         \
    X(Variant, getbundlevalue, (TreeNode * b, double entry, const Variant& field))        \
    /* couplings and object variables */                                                 \
    X(double, createcoupling, (TreeNode * a, TreeNode * b))                               \
    X(double, bindobjectclassvariable,                                                    \
      (TreeNode * holder, TreeNode * &field, const char* name, const char* className))    \
    /* events, instances, code */                                                        \
    X(double, createevent,                                                                \
      (TreeNode * object, double delay, double code, void* data, TreeNode* involved))     \
    X(TreeNode*, createinstance, (TreeNode * classNode, TreeNode * container, double f))  \
    X(Variant, nodefunction, (TreeNode * code, KAVRIN_TEN_VALUES))                        \
    /* console */                                                                         \
    X(double, _mpt, (const char* text))                                                   \
    X(double, _mpr, ())                                                                   \
    /* random numbers */                                                                  \
    X(double, uniform, (double low, double high, double stream))                          \
    /* global tables */                                                                   \
    X(TreeNode*, reftable, (const char* name))                                            \
    X(double, clearglobaltable, (const char* name))                                       \
    X(double, settablesize,                                                               \
      (const char* name, double rows, double cols, double type, double overwrite))        \
    X(double, settablenum, (const char* name, double row, double col, double value))      \
    /* commands */                                                                        \
    X(Variant, _param, (int index, CallPoint* call))                                      \
    /* object memory */                                                                   \
    X(void*, kavrinmalloc, (std::size_t size))                                            \
    X(void, kavrinfree, (void* p))                                                        \
    /* versioning and failure reports */                                                 \
    X(int, llgetallocsize, ())                                                            \
    X(int, odtgetallocsize, ())                                                           \
    X(void, EX, (const char* text, const char* detail, int code))

// Host variables bound by name like the functions: the name resolves to the
// variable's address. X(type, name)
#define KAVRIN_HOST_VARIABLES(X) X(double, loc_clock)
// clang-format on

// The host export through which a module finds each name; null when the
// host has no such name.
using GetExportedFunction = void* (*)(const char* name);
inline constexpr const char* kGetExportedFunctionName = "getexportedfunction";
