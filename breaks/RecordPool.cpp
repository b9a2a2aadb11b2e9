/*
 * Frees each spare block, reading its link before the block goes.
 */
#include "breaks/RecordPool.h"

RecordPool::~RecordPool() {
    while (spare_) {
        Spare* s = spare_;
        spare_ = s->next;
        ::operator delete(s);
    }
}
