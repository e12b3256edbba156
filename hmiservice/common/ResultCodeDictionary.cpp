/*
 * Searches the table from its start and answers a pointer to the table's own entry, which callers
 * must not free.
 */
#include "ResultCodeDictionary.h"

namespace Varnix::PF::Utility {

const SubsystemDictionaryEntry* FindSubsystemDictionary(std::uint32_t subsystem) {
    for (const SubsystemDictionaryEntry& entry : SubsystemDictionaryTable) {
        if (entry.subsystem == subsystem) {
            return &entry;
        }
    }
    return nullptr;
}

}  // namespace Varnix::PF::Utility
