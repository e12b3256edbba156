// List-mode value samples as the controller publishes them: the dynamic struct of a subscription's members,
// filled with values a test sets and encoded as the engine encodes it. Encode may be called from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ddsagent/DynMember.h"

namespace Varnix::dds {
class DynamicTopicDataType;
class DynamicSample;
}  // namespace Varnix::dds

namespace Varnix::ControllerSim {

class ListSample {
public:
    // The struct the client builds for `topic` from the same members and model version.
    ListSample(const std::string& topic, PF::DDSAgent::DynMemberList members, std::uint32_t modelVersion);
    ~ListSample();
    ListSample(const ListSample&) = delete;
    ListSample& operator=(const ListSample&) = delete;

    // The body of one sample (after the encapsulation header): values[i] is the address of member i's value in
    // the object-model type of its type name (std::int32_t for "int32_t", std::string for "string"); members
    // typed "?" take none. Empty when a value is refused.
    std::vector<std::uint8_t> Encode(const std::vector<const void*>& values);

private:
    PF::DDSAgent::DynMemberList m_members;
    std::uint32_t m_modelVersion;
    std::unique_ptr<dds::DynamicTopicDataType> m_type;
    std::mutex m_mutex;  // one encoding at a time: the sample and the buffer are reused
    std::unique_ptr<dds::DynamicSample> m_sample;
    std::vector<std::uint8_t> m_buffer;
};

}  // namespace Varnix::ControllerSim
