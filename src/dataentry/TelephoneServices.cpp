#include "dataentry/TelephoneServices.h"

namespace {
TelephoneServices Services{};
} // namespace

TelephoneServices& Telephone() {
    return Services;
}

bool TelephoneServicesInstalled() {
    // The table is made of pointers only: every one must be set.
    static_assert(sizeof(TelephoneServices) % sizeof(void*) == 0, "pointers only");
    const auto* entry = reinterpret_cast<void* const*>(&Services);
    for (size_t i = 0; i < sizeof(TelephoneServices) / sizeof(void*); ++i)
        if (entry[i] == nullptr)
            return false;
    return true;
}
