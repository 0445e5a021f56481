// The bandwidth limiter on the wall clock: the rate it delivers to an upload
// read loop on a worker thread without an event loop (the limiter made on yet
// another such thread), and the cost of one grant with and without a limit.
//
// BM_DeliveredRate/<limit>/<seconds> reads <seconds> times the limit through the
// throttled upload source in libcurl-sized requests of 64 KiB, starting with the
// budget spent; the counters give the delivered rate and its ratio to the limit
// (goal: within 0.8 to 1.2, ideally about 1.0).

#include "Foundation/Http/clientcurl.h"
#include "Foundation/Utility/bandwidth.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>

#include <chrono>
#include <thread>

namespace {

using NRQ::Cloud::Api::ClientCurl;
using NRQ::Cloud::Utility::Bandwidth;

// Made once, on a thread that ends at once, as a worker-made limiter would be.
Bandwidth* limiter()
{
    static Bandwidth* made = [] {
        Bandwidth* b = nullptr;
        std::thread([&b] { b = Bandwidth::instance(); }).join();
        return b;
    }();
    return made;
}

void BM_DeliveredRate(benchmark::State& state)
{
    const qint64 limit = state.range(0);
    const qint64 target = limit * state.range(1);
    Bandwidth* bandwidth = limiter();
    QByteArray source(64 * 1024 * 1024, 'x');
    for (auto _ : state) {
        bandwidth->setNetworkMaxSpeed(limit);
        // Start with the budget spent: every byte is earned on the clock.
        bandwidth->networkAllowed(qint64(1) << 40);
        qint64 total = 0;
        double seconds = 0;
        std::thread([&] {
            QBuffer device(&source);
            device.open(QIODevice::ReadOnly);
            QByteArray buffer(64 * 1024, '\0');
            const auto start = std::chrono::steady_clock::now();
            while (total < target) {
                if (device.atEnd())
                    device.seek(0);
                total += qint64(ClientCurl::StreamReadData(&device, buffer.data(), 1, size_t(buffer.size())));
            }
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }).join();
        state.SetIterationTime(seconds);
        state.counters["bytes_per_second"] = total / seconds;
        state.counters["ratio_to_limit"] = total / seconds / double(limit);
    }
    bandwidth->setNetworkMaxSpeed(0);
}

void BM_Grant(benchmark::State& state)
{
    Bandwidth* bandwidth = limiter();
    // 0: no limit; otherwise a limit so high that the budget never runs out.
    bandwidth->setNetworkMaxSpeed(state.range(0));
    bandwidth->refresh();
    for (auto _ : state)
        benchmark::DoNotOptimize(bandwidth->networkAllowed(1024));
    bandwidth->setNetworkMaxSpeed(0);
}

} // namespace

BENCHMARK(BM_DeliveredRate)->Args({100000, 8})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grant)->Arg(0)->Arg(qint64(1) << 50);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
