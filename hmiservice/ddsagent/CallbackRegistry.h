#pragma once

#include <map>
#include <string>
#include <utility>

namespace Varnix::PF::Service {

// The callbacks of one station: per topic a reader entry that carries its callbacks by name. A
// topic's entry is made with its first name and goes with its last one.
template <class Callback, class ReaderInfo>
class CallbackRegistry {
public:
    struct Reader {
        ReaderInfo info;
        std::map<std::string, Callback> callbacks;
    };

    bool Holds(const std::string& name) const { return m_topicOfName.count(name) != 0; }

    // Registers `name` on the topic's reader, making the reader with `info` when the topic has none.
    // False, changing nothing, when the name is registered already.
    bool Add(const std::string& topic, const std::string& name, Callback callback, ReaderInfo info) {
        if (Holds(name)) {
            return false;
        }
        auto reader = m_readers.find(topic);
        if (reader == m_readers.end()) {
            reader = m_readers.emplace(topic, Reader{std::move(info), {}}).first;
        }
        reader->second.callbacks.emplace(name, std::move(callback));
        m_topicOfName.emplace(name, topic);
        return true;
    }

    // Removes `name`; the topic's reader goes with its last name. False when the name is unknown.
    bool Remove(const std::string& name) {
        const auto topic = m_topicOfName.find(name);
        if (topic == m_topicOfName.end()) {
            return false;
        }
        const auto reader = m_readers.find(topic->second);
        reader->second.callbacks.erase(name);
        if (reader->second.callbacks.empty()) {
            m_readers.erase(reader);
        }
        m_topicOfName.erase(topic);
        return true;
    }

    // The topic that holds `name`, or the empty text.
    std::string TopicOf(const std::string& name) const {
        const auto topic = m_topicOfName.find(name);
        return topic == m_topicOfName.end() ? std::string() : topic->second;
    }

    const Reader* FindReader(const std::string& topic) const {
        const auto reader = m_readers.find(topic);
        return reader == m_readers.end() ? nullptr : &reader->second;
    }

    bool Empty() const { return m_readers.empty(); }

private:
    std::map<std::string, Reader> m_readers;
    std::map<std::string, std::string> m_topicOfName;
};

}  // namespace Varnix::PF::Service
