// The data callback of every subscription: writes the delivered values into the host's data blocks.
#pragma once

#include <string>
#include <vector>

#include "external/ExternalRecords.h"

void SubscibeCallback(const std::string& topicId, const std::vector<Varnix::PF::External::AttributeInfo>& values);
