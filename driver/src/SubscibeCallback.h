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
    std::uint64_t subscription;  // the serial of the subscription the samples are of
};

class CQ7Device;

// A sample of the subscription `topicId` of the source's link: the link's topic is marked as one whose samples come,
// and the values go to the blocks when the link's map is the one the device reads. Otherwise (the link stands by, or
// the subscription is still being made and its topic has no id yet) the topic holds them until they can.
void SubscibeCallback(const std::string& topicId, const std::vector<Varnix::PF::External::AttributeInfo>& values,
                      const SampleSource& source);

// Hands the values held for the device's topics (`only` that one, when given) to their blocks, where the device reads
// the topic's map and the topic has the id of the subscription the values came with: the link in charge took charge
// after they came, or the topic took its id after them.
void HandOverHeldSamples(CQ7Device& device, const Q7DataHandle* only = nullptr);
