// The module frame's per-thread contexts as threads come and go: a thread
// gets its context from its first call that needs one, keeps that one
// context while it lives, and frees it when it ends (the shared library's
// thread detach), also while other threads go on calling.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <mutex>
#include <thread>

#include "kernel/kernel_diagnostics.h"
#include "module_calls.h"
#include "support/host_rig.h"

namespace threading {
namespace {

KernelCounters kernelCounters() {
    KernelCounters counters{};
    kernelGetCounters(&counters);
    return counters;
}

TEST(ThreadContexts, EachThreadHoldsOneContextUntilItEnds) {
    constexpr int kThreads = 8;
    // LZW decoding runs with the thread's context.
    const ModuleCall call{&testFile("rgb8_lzw_pred_mm"), 1, CallKind::Load};
    const CallAnswer expected = runCall(call);  // this thread has its context from here on
    ASSERT_EQ(expected.status, FLT_OK);
    const KernelCounters before = kernelCounters();
    for (int round = 0; round < 10; ++round) {
        std::barrier loaded(kThreads + 1);
        std::barrier counted(kThreads + 1);
        std::vector<CallAnswer> answers(kThreads);
        std::vector<std::thread> threads;
        for (int thread = 0; thread < kThreads; ++thread)
            threads.emplace_back([&, thread] {
                answers[thread] = runCall(call);
                answers[thread] = runCall(call);  // the same context again
                loaded.arrive_and_wait();
                counted.arrive_and_wait();
            });
        loaded.arrive_and_wait();
        const KernelCounters during = kernelCounters();
        counted.arrive_and_wait();
        for (std::thread& thread : threads) thread.join();
        const KernelCounters after = kernelCounters();

        EXPECT_EQ(during.liveBlocks, before.liveBlocks + kThreads)
            << "round " << round << ": one context for each living thread";
        EXPECT_EQ(after.liveBlocks, before.liveBlocks)
            << "round " << round << ": the contexts of the threads that ended";
        EXPECT_EQ(after.openHandles, before.openHandles);
        for (const CallAnswer& answer : answers) EXPECT_EQ(answer, expected);
    }
}

TEST(ThreadContexts, ThreadsComingAndGoingUnderLoadFreeTheirContexts) {
    const std::vector<ModuleCall> calls = everyCall();
    const std::vector<CallAnswer> serial = serialAnswers(calls);
    const KernelCounters before = kernelCounters();

    std::mutex failuresLock;
    std::vector<std::string> failures;
    std::atomic<uint64_t> made{0};
    auto call = [&](size_t index) {
        const size_t i = index % calls.size();
        const CallAnswer answer = runCall(calls[i]);
        ++made;
        if (answer == serial[i]) return;
        std::lock_guard<std::mutex> hold(failuresLock);
        failures.push_back(calls[i].name() + ": " + testkit::describeStatus(answer.status));
    };
    // Four threads call for the whole test, while waves of four threads that
    // make three calls each start and end beside them.
    constexpr int kSteady = 4, kWaves = 25, kWaveThreads = 4, kWaveCalls = 3;
    std::atomic<bool> stop{false};
    std::vector<std::thread> steady;
    for (int thread = 0; thread < kSteady; ++thread)
        steady.emplace_back([&, thread] {
            for (size_t i = size_t(thread) * 7; !stop.load(); i += 5) call(i);
        });
    for (int wave = 0; wave < kWaves; ++wave) {
        std::vector<std::thread> threads;
        for (int thread = 0; thread < kWaveThreads; ++thread)
            threads.emplace_back([&, wave, thread] {
                for (int k = 0; k < kWaveCalls; ++k)
                    call(size_t(wave) * kWaveThreads * kWaveCalls + size_t(thread) * kWaveCalls + k);
            });
        for (std::thread& thread : threads) thread.join();
    }
    stop = true;
    for (std::thread& thread : steady) thread.join();

    const KernelCounters after = kernelCounters();
    EXPECT_EQ(after.liveBlocks, before.liveBlocks) << "blocks or contexts left behind";
    EXPECT_EQ(after.openHandles, before.openHandles) << "files left open";
    EXPECT_GE(made.load(), uint64_t{kWaves} * kWaveThreads * kWaveCalls);
    EXPECT_TRUE(failures.empty()) << failures.size() << " answers differ from the serial run, "
                                  << "first " << failures.front();
}

}  // namespace
}  // namespace threading
