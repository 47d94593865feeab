// The module called from eight threads at once, as a multi-threaded host
// calls it: every answer is the one a serial run gives, and when the
// threads have ended nothing of theirs is left allocated or open (the
// contexts they were given went with them).
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <numeric>
#include <random>
#include <thread>

#include "module_calls.h"
#include "support/host_rig.h"
#include "support/leak_checked_test.h"

namespace threading {
namespace {

constexpr int kThreads = 8;

// What one thread answered, call by call (indices into the calls).
using ThreadAnswers = std::vector<std::pair<size_t, CallAnswer>>;

// Runs work(thread) on kThreads threads and waits for all of them.
template <typename Work>
void onThreads(Work work) {
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) threads.emplace_back(work, thread);
    for (std::thread& thread : threads) thread.join();
}

class ParallelCalls : public testkit::LeakCheckedTest {
protected:
    void SetUp() override {
        calls_ = everyCall();
        serial_ = serialAnswers(calls_);
        for (size_t i = 0; i < calls_.size(); ++i)
            EXPECT_EQ(serial_[i].status, FLT_OK) << calls_[i].name() << " in the serial run";
        // The serial run gave this thread its context: it is not the test's.
        armLeakCheck();
    }

    void expectSerialAnswers(const std::vector<ThreadAnswers>& answers) const {
        size_t compared = 0;
        for (int thread = 0; thread < kThreads; ++thread)
            for (const auto& [call, answer] : answers[thread]) {
                ++compared;
                EXPECT_EQ(answer, serial_[call])
                    << calls_[call].name() << " on thread " << thread << ": status "
                    << testkit::describeStatus(answer.status) << ", serially "
                    << testkit::describeStatus(serial_[call].status);
            }
        EXPECT_GE(compared, calls_.size() * kThreads);
    }

    std::vector<ModuleCall> calls_;
    std::vector<CallAnswer> serial_;
};

TEST_F(ParallelCalls, MixedCallsOnDifferentFilesAnswerAsASerialRun) {
    // Each thread makes every call twice, in an order of its own, so that at
    // any moment the threads are in different files, pages and readers.
    std::vector<ThreadAnswers> answers(kThreads);
    onThreads([&](int thread) {
        std::vector<size_t> order(calls_.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::mt19937 random(static_cast<uint32_t>(thread) + 1);
        for (int round = 0; round < 2; ++round) {
            std::shuffle(order.begin(), order.end(), random);
            for (size_t call : order) answers[thread].emplace_back(call, runCall(calls_[call]));
        }
    });
    expectSerialAnswers(answers);
}

TEST_F(ParallelCalls, AllThreadsOnTheSameFileAnswerAsASerialRun) {
    // The threads meet before each call, so that all eight describe or load
    // the same page of the same file at once.
    std::barrier meet(kThreads);
    std::vector<ThreadAnswers> answers(kThreads);
    onThreads([&](int thread) {
        for (size_t call = 0; call < calls_.size(); ++call) {
            meet.arrive_and_wait();
            answers[thread].emplace_back(call, runCall(calls_[call]));
        }
    });
    expectSerialAnswers(answers);
}

}  // namespace
}  // namespace threading
