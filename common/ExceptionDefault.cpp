/*
 * Prints the failure's line on the host console first, then throws the integer 0, so neither
 * function returns.
 */
#include "common/ExceptionDefault.h"

#include "host/HostBinding.h"

void reportAndFail(const ExceptionDefault& e) {
    host::_mpt(e.message().c_str());
    host::_mpr();
    throw 0;
}

void failWith(const char* where, const std::string& what) {
    reportAndFail(ExceptionDefault(std::string("Error: ") + where + " " + what));
}
