// Values per second from a controller's samples into the host's data blocks through the driver plug-in, for 1,
// 10 and 100 devices of 10 blocks each, beside the library's own data callback copying the same values into the
// caller's buffers: what a program that reads the controller without the plug-in gets. The samples enter the
// library where its subscription readers hand them on. At the end the ratio is printed: plug-in values per
// second over those of the library's callback (1 would be as fast).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ControllerNotices.h"
#include "LoadedPlugin.h"
#include "controller_sim/Server.h"
#include "external/CallbackBridges.h"
#include "external/ExternalRegistry.h"
#include "hostdrv/HostRecorder.h"

namespace {

namespace Sim = Varnix::ControllerSim;
using Varnix::PF::External::ExternalRegistry;
using Varnix::PF::External::RegistryState;

constexpr int kBlocksPerDevice = 10;
constexpr std::uint32_t kUnusedSubscribePort = 9;
constexpr int kHostLogLevel = 4;

struct DeviceSet {
    std::vector<std::string> topics;
};

Sim::Server& Controller() {
    static std::unique_ptr<Sim::Server> server = [] {
        Sim::ServerConfig config;
        config.controller.users.push_back({"bench", "bench-pass", 1});
        std::string error;
        auto started = Sim::Server::Start(config, error);
        if (!started) {
            std::fprintf(stderr, "controller: %s\n", error.c_str());
            std::abort();
        }
        ::setenv("ZV_TLS_PIN_SHA256", started->Fingerprint().c_str(), 1);
        MardelTesting::Loaded().setPorts(started->Port(), kUnusedSubscribePort);
        return started;
    }();
    return *server;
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
    return set;
}

std::vector<AttributeData> Sample() {
    std::vector<AttributeData> values(kBlocksPerDevice);
    for (int i = 0; i < kBlocksPerDevice; ++i) {
        values[i].Name = "V" + std::to_string(i);
        values[i].DataType = "DINT";
        values[i].Value = {static_cast<std::uint8_t>(i), 0, 0, 0};
    }
    return values;
}

void Deliver(benchmark::State& state, const DeviceSet& set) {
    const std::vector<AttributeData> values = Sample();
    for (auto _ : state) {
        for (const std::string& topic : set.topics) {
            Varnix::PF::External::SubCB(topic, values);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(set.topics.size()) * kBlocksPerDevice);
}

void PluginIntoHostBlocks(benchmark::State& state) { Deliver(state, Devices(static_cast<int>(state.range(0)))); }

// The caller's callback of a program without the plug-in: copies each value into its buffer of the topic.
void LibraryCallbackIntoBuffers(benchmark::State& state) {
    const DeviceSet& set = Devices(static_cast<int>(state.range(0)));
    std::unordered_map<std::string, std::vector<std::vector<std::uint8_t>>> buffers;
    for (const std::string& topic : set.topics) {
        buffers[topic].resize(kBlocksPerDevice);
    }
    Varnix::PF::External::DataCallback own = [&buffers](const std::string& topic, const auto& values) {
        auto& buffer = buffers[topic];
        for (std::size_t i = 0; i < values.size() && i < buffer.size(); ++i) {
            buffer[i].assign(values[i].Value.begin(), values[i].Value.end());
        }
    };
    Varnix::PF::External::DataCallback plugin;
    ExternalRegistry::Instance().Locked([&](RegistryState& registry) {
        plugin = registry.UserDataCallback;
        registry.UserDataCallback = own;
    });
    Deliver(state, set);
    ExternalRegistry::Instance().Locked([&](RegistryState& registry) { registry.UserDataCallback = plugin; });
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration) {
                const auto rate = run.counters.find("items_per_second");
                if (rate != run.counters.end()) {
                    m_rates[run.benchmark_name()] = rate->second;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nValues per second into host blocks over those into the caller's own buffers:\n");
        for (const char* devices : {"1", "10", "100"}) {
            const auto plugin = m_rates.find(std::string("PluginIntoHostBlocks/") + devices + "/real_time");
            const auto library = m_rates.find(std::string("LibraryCallbackIntoBuffers/") + devices + "/real_time");
            if (plugin != m_rates.end() && library != m_rates.end() && library->second > 0) {
                std::printf("  %3s devices  %.0f / %.0f = %.3f\n", devices, plugin->second, library->second,
                            plugin->second / library->second);
            }
        }
    }

private:
    std::map<std::string, double> m_rates;
};

}  // namespace

BENCHMARK(PluginIntoHostBlocks)->Arg(1)->Arg(10)->Arg(100)->UseRealTime();
BENCHMARK(LibraryCallbackIntoBuffers)->Arg(1)->Arg(10)->Arg(100)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
