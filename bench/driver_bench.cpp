// Values per second from the simulated controller's DDS writers into the host's data blocks through the driver
// plug-in, for 1, 10 and 100 devices of 10 blocks each, beside the library's own data callback copying the same
// values into the caller's buffers: what a program that reads the controller without the plug-in gets. Each
// iteration the controller publishes the image of every device's topic once and waits until every image has
// been delivered (or fails after a time-out). At the end the ratio is printed: plug-in values per second over
// those of the library's callback (1 would be as fast).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ControllerNotices.h"
#include "LoadedPlugin.h"
#include "PeerRatio.h"
#include "controller_sim/Server.h"
#include "hostdrv/HostRecorder.h"

namespace {

namespace Sim = Varnix::ControllerSim;
using Varnix::PF::External::DataCallback;

constexpr int kBlocksPerDevice = 10;
constexpr int kHostLogLevel = 4;
constexpr auto kWait = std::chrono::seconds(10);

struct DeviceSet {
    std::vector<std::string> topics;            // the plug-in's names of the device topics
    std::vector<std::string> controllerTopics;  // the controller's
};

// Deliveries of data callbacks so far, counted behind whichever callback the library calls.
std::mutex gMutex;
std::condition_variable gDelivered;
std::uint64_t gDeliveries = 0;

void CountDelivery() {
    {
        std::lock_guard lock(gMutex);
        ++gDeliveries;
    }
    gDelivered.notify_all();
}

// Polls `ready` until it holds; false after the time-out.
bool Eventually(const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

Sim::Server& Controller() {
    static std::unique_ptr<Sim::Server> server = [] {
        Sim::ServerConfig config;
        config.controller.users.push_back({"bench", "bench-pass", 1});
        Sim::DdsConfig dds;
        dds.port = 0;
        dds.period = std::chrono::milliseconds(0);  // images go out when the benchmark publishes them
        config.dds = dds;
        std::string error;
        auto started = Sim::Server::Start(config, error);
        if (!started) {
            std::fprintf(stderr, "controller: %s\n", error.c_str());
            std::abort();
        }
        for (int b = 0; b < kBlocksPerDevice; ++b) {
            started->Model().Store("MAIN.V" + std::to_string(b), "ValueActual",
                                   {"int32_t", {static_cast<std::uint8_t>(b), 0, 0, 0}});
        }
        ::setenv("ZV_TLS_PIN_SHA256", started->Fingerprint().c_str(), 1);
        MardelTesting::Loaded().setPorts(started->Port(), started->Dds()->Port());
        return started;
    }();
    return *server;
}

// While it lives, the library's data callback is `callback` (the plug-in's when none), counting its deliveries.
class Counting {
public:
    explicit Counting(DataCallback callback = {}) {
        m_replaced =
            MardelTesting::Loaded().library.wrapDataCallback([&](const DataCallback& registered) -> DataCallback {
                return [inner = callback ? std::move(callback) : registered](const std::string& topic,
                                                                             const auto& values) {
                    inner(topic, values);
                    CountDelivery();
                };
            });
    }
    ~Counting() {
        MardelTesting::Loaded().library.wrapDataCallback([&](const DataCallback&) { return m_replaced; });
    }
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;

private:
    DataCallback m_replaced;
};

// Publishes the image of every topic once and waits until as many deliveries arrived; false after the time-out.
bool PublishAndWait(const std::vector<std::string>& topics, std::chrono::milliseconds timeout) {
    std::unique_lock lock(gMutex);
    const std::uint64_t target = gDeliveries + topics.size();
    lock.unlock();
    for (const std::string& topic : topics) {
        Controller().Dds()->PublishImage(topic);
    }
    lock.lock();
    return gDelivered.wait_for(lock, timeout, [&] { return gDeliveries >= target; });
}

// `count` devices, connected and subscribed, made once per count.
const DeviceSet& Devices(int count) {
    static std::map<int, DeviceSet> sets;
    auto found = sets.find(count);
    if (found != sets.end()) {
        return found->second;
    }
    Controller();
    const auto& plugin = MardelTesting::Loaded().entries;
    HostDrv::SetLogThreshold(kHostLogLevel);
    HostDrv::SetRecording(true);  // the topics are read from the log
    HostDrv::ClearCalls();
    for (int d = 0; d < count; ++d) {
        DrvDeviceHandle device = HostDrv::AddDevice(
            {"bench" + std::to_string(count) + "_" + std::to_string(d), "ip=127.0.0.1", "bench", "bench-pass", "", 0});
        plugin.OnDeviceAdd(device);
        for (int b = 0; b < kBlocksPerDevice; ++b) {
            DrvBlockHandle block =
                HostDrv::AddBlock(device, {"b" + std::to_string(b), "MAIN.V" + std::to_string(b), "3", 4, 4});
            plugin.OnDataBlockAdd(device, block);
        }
        plugin.OnDeviceTimer(device);
    }
    DeviceSet& set = sets[count];
    set.topics = MardelTesting::TopicsOf("127.0.0.1");
    HostDrv::SetRecording(false);
    if (set.topics.size() != static_cast<std::size_t>(count)) {
        std::fprintf(stderr, "%zu of %d devices subscribed\n", set.topics.size(), count);
        std::abort();
    }
    // The device topics of this set are the block subscriptions not taken by an earlier set; the sessions' own
    // subscriptions are not device topics.
    static std::set<std::string> taken;
    for (const auto& [topic, subscription] : Controller().Model().Subscriptions()) {
        if (!subscription.objectRef.empty() && subscription.objectRef.front().objectName == "MAIN.V0" &&
            taken.insert(topic).second) {
            set.controllerTopics.push_back(topic);
        }
    }
    if (!Eventually([&] {
            for (const std::string& topic : set.controllerTopics) {
                if (Controller().Dds()->MatchedValueReaders(topic) == 0) {
                    return false;
                }
            }
            return true;
        })) {
        std::fprintf(stderr, "the readers of %d devices did not match\n", count);
        std::abort();
    }
    // A reader may take samples only a moment after its writer has found it.
    const Counting counting;
    if (!Eventually([&] { return PublishAndWait(set.controllerTopics, std::chrono::milliseconds(200)); })) {
        std::fprintf(stderr, "the images of %d devices were not delivered\n", count);
        std::abort();
    }
    return set;
}

// Publishes every device's image once per iteration and waits until every one has been delivered.
void Deliver(benchmark::State& state, const DeviceSet& set) {
    for (auto _ : state) {
        if (!PublishAndWait(set.controllerTopics, kWait)) {
            state.SkipWithError("images were not delivered in time");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(set.controllerTopics.size()) *
                            kBlocksPerDevice);
}

void PluginIntoHostBlocks(benchmark::State& state) {
    const DeviceSet& set = Devices(static_cast<int>(state.range(0)));
    const Counting counting;
    Deliver(state, set);
}

// The caller's callback of a program without the plug-in: copies each value into its buffer of the topic.
void LibraryCallbackIntoBuffers(benchmark::State& state) {
    const DeviceSet& set = Devices(static_cast<int>(state.range(0)));
    std::unordered_map<std::string, std::vector<std::vector<std::uint8_t>>> buffers;
    for (const std::string& topic : set.topics) {
        buffers[topic].resize(kBlocksPerDevice);
    }
    DataCallback own = [&buffers](const std::string& topic, const auto& values) {
        auto& buffer = buffers[topic];
        for (std::size_t i = 0; i < values.size() && i < buffer.size(); ++i) {
            buffer[i].assign(values[i].Value.begin(), values[i].Value.end());
        }
    };
    const Counting counting(own);
    Deliver(state, set);
}

}  // namespace

BENCHMARK(PluginIntoHostBlocks)->Arg(1)->Arg(10)->Arg(100)->UseRealTime();
BENCHMARK(LibraryCallbackIntoBuffers)->Arg(1)->Arg(10)->Arg(100)->UseRealTime();

int main(int argc, char** argv) {
    zvbench::Initialize(&argc, argv);
    std::vector<zvbench::PeerRatio> ratios;
    for (const char* devices : {"1", "10", "100"}) {
        ratios.push_back(
            {std::string("values per second into host blocks / into the caller's buffers, ") + devices + " devices",
             std::string("PluginIntoHostBlocks/") + devices + "/real_time",
             std::string("LibraryCallbackIntoBuffers/") + devices + "/real_time", "items_per_second"});
    }
    zvbench::RunBesidePeers(ratios);
    benchmark::Shutdown();
    return 0;
}
