/*
 * Keeps one process-wide list of warnings, which warn fills and takeWarnings hands over.
 */
#include "kavrin/checks/Warnings.h"

#include <algorithm>

namespace kavrin::checks {
namespace {
std::vector<Warning>& held() {
    // Allocated once and not deleted, so no destructor ends the list at exit.
    static auto* list = new std::vector<Warning>;
    return *list;
}
}  // namespace

void warn(const std::string& key, const std::string& text) {
    auto& list = held();
    if (std::none_of(list.begin(), list.end(), [&](const Warning& w) { return w.key == key; }))
        list.push_back({key, text});
}

std::vector<Warning> takeWarnings() {
    std::vector<Warning> out;
    out.swap(held());
    return out;
}

}  // namespace kavrin::checks
