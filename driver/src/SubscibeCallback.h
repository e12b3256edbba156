// The data callback of every subscription: writes the delivered values into the host's data blocks.
#pragma once

#include <string>
#include <vector>

#include "ChangeEvents.h"
#include "Q7DataHandle.h"
#include "external/ExternalRecords.h"

// The link whose session's samples reach the callback: all of them are of its subscriptions. It names the device and
// the link rather than pointing into them: the client library may still call the callback, as the process's, for
// another link's session once the device is deleted.
struct SampleSource {
    const DevTopicMap* map;  // where the link's topics are
    DrvDeviceHandle device;
    LinkKey link;
};

// A sample of the subscription `topicId` of the source's link: the link's topic is marked as one whose samples come,
// and the values go to the blocks when the link's map is the one the device reads.
void SubscibeCallback(const std::string& topicId, const std::vector<Varnix::PF::External::AttributeInfo>& values,
                      const SampleSource& source);
