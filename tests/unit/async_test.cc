/*
 * Checks the coroutine engine as driven by runTask and runLoopUntil. The areas covered are
 * exceptions crossing a suspension, values through nested tasks, logging of exceptions escaping
 * spawned tasks, Completer timeouts and first-outcome-wins, and Event broadcast and reset. It also
 * covers Timer debounce and flush, worker-thread offload resuming on the main thread, and an owner
 * kept alive across a suspension.
 */
#include "engine/async.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "engine/log.h"
#include "tests/support/loop.h"

using namespace tirella;
using namespace std::chrono_literals;

namespace {

// Throws only after a real suspension, so the exception has to travel through resumption to the
// awaiting task rather than out of the first call.
Task<int> failsAfterSuspension() {
    co_await delay(5ms);
    throw std::runtime_error("dopo la sospensione");
}

Task<int> awaitsFailing() {
    int v = co_await failsAfterSuspension();
    co_return v + 1;
}

Task<std::string> chain(std::string s) {
    co_await delay(1ms);
    co_return s + "!";
}

}  // namespace

TEST(Async, ExceptionAfterSuspensionReachesTheAwaiter) {
    try {
        test::runTask(awaitsFailing());
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "dopo la sospensione");
    }
}

TEST(Async, ValuesFlowThroughNestedTasks) {
    EXPECT_EQ(test::runTask(chain("ciao")), "ciao!");
}

// An exception escaping a spawned task is logged as the given prefix plus what(). The loop turns
// until the sink receives a line, for up to 2 s.
TEST(Async, SpawnLogsAnEscapingException) {
    std::string line;
    auto old = setLogSink([&](const std::string& l) { line = l; });
    struct R {
        static Task<void> run() {
            co_await delay(1ms);
            throw std::runtime_error("perso?");
        }
    };
    spawn(R::run(), "Errore prova: ");
    test::runLoopUntil([&] { return !line.empty(); }, 2s);
    setLogSink(old);
    EXPECT_EQ(line, "Errore prova: perso?");
}

// A timed-out wait throws TimeoutError but leaves the slot uncompleted.
TEST(Async, CompleterTimesOutAndStaysOpen) {
    Completer<std::string> c;
    EXPECT_THROW(test::runTask(c.wait(20ms)), TimeoutError);
    EXPECT_FALSE(c.completed());
    // A reply that comes later still completes the slot for a new waiter.
    c.complete("tardi");
    EXPECT_EQ(test::runTask(c.wait(20ms)), "tardi");
}

// The first outcome wins, and the fail that follows complete is ignored.
TEST(Async, CompleterDeliversValueBeforeTimeoutAndIgnoresSecondOutcome) {
    Completer<std::string> c;
    Timer t;
    t.start(5ms, [&] {
        c.complete("prima");
        c.fail(std::make_exception_ptr(std::runtime_error("dopo")));
    });
    EXPECT_EQ(test::runTask(c.wait(2s)), "prima");
}

TEST(Async, CompleterFailureReachesTheWaiter) {
    Completer<int> c;
    Timer t;
    // Completes with an exception from a timer callback, so the failure is rethrown to the waiter
    // with its message.
    t.start(1ms, [&] { c.fail(std::make_exception_ptr(std::runtime_error("Connessione chiusa"))); });
    try {
        test::runTask(c.wait());
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Connessione chiusa");
    }
}

TEST(Async, EventResumesEveryWaiterAndArmsAgainOnReset) {
    struct Waiter {
        static Task<void> run(Event& e, int& resumed) {
            co_await e.wait();
            ++resumed;
        }
    };
    Event e;
    int resumed = 0;
    spawn(Waiter::run(e, resumed));
    spawn(Waiter::run(e, resumed));
    // A predicate that is never true just turns the loop for 20 ms, so both waiters reach their
    // suspension.
    test::runLoopUntil([] { return false; }, 20ms);
    EXPECT_EQ(resumed, 0);
    e.set();
    test::runLoopUntil([&] { return resumed == 2; }, 2s);
    EXPECT_EQ(resumed, 2);
    // While set, a wait goes straight on; after reset() waits hold until the next set().
    test::runTask(e.wait(), 1s);
    e.reset();
    spawn(Waiter::run(e, resumed));
    test::runLoopUntil([] { return false; }, 20ms);
    EXPECT_EQ(resumed, 2);
    e.set();
    test::runLoopUntil([&] { return resumed == 3; }, 2s);
    EXPECT_EQ(resumed, 3);
}

TEST(Async, TimerCancelAndRestart) {
    int fired = 0;
    Timer t;
    t.start(10ms, [&] { fired += 1; });
    t.cancel();
    EXPECT_FALSE(t.active());
    // A restart replaces the pending run: only the last one fires (a debounce).
    t.start(10ms, [&] { fired += 10; });
    t.start(10ms, [&] { fired += 100; });
    test::runTask(delay(60ms));
    EXPECT_EQ(fired, 100);
    // flush runs a pending callback at once, even one due in an hour, and returns true. With
    // nothing pending it returns false.
    t.start(1h, [&] { fired += 1000; });
    EXPECT_TRUE(t.flush());
    EXPECT_EQ(fired, 1100);
    EXPECT_FALSE(t.flush());
}

TEST(Async, WorkerResultAndException) {
    std::string big(1 << 20, 'x');
    // The 1 MiB string is captured by value into the worker lambda, and the result comes back to
    // the awaiting task.
    auto len = test::runTask(runInWorker([big] { return big.size() + 1; }));
    EXPECT_EQ(len, (1u << 20) + 1);
    // An exception thrown in the worker reaches the awaiter with its own type.
    EXPECT_THROW(test::runTask(runInWorker([]() -> int { throw std::out_of_range("dal worker"); })), std::out_of_range);
    bool ran = false;
    test::runTask(runInWorker([&ran] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(Async, WorkerResumesOnTheMainThread) {
    auto main = std::this_thread::get_id();
    struct R {
        static Task<bool> run(std::thread::id mainId) {
            auto workerId = co_await runInWorker([] { return std::this_thread::get_id(); });
            co_return workerId != mainId && std::this_thread::get_id() == mainId;
        }
    };
    EXPECT_TRUE(test::runTask(R::run(main)));
}

// The owner's pattern: a coroutine holds the owner alive and checks it is still wanted after each
// suspension; an owner dropped meanwhile is never touched (ASan catches a touch).
namespace {
struct Owner : std::enable_shared_from_this<Owner> {
    bool mounted = true;
    int* touched;
    explicit Owner(int* t) : touched(t) {}
    Task<void> load() {
        // Holding self keeps Owner alive across the delay even after every outside reference is
        // dropped.
        auto self = shared_from_this();
        co_await delay(10ms);
        if (!mounted) co_return;
        ++*touched;
    }
};
}  // namespace

TEST(Async, OwnerGoneWhileWaitingIsNotTouched) {
    int touched = 0;
    auto o = std::make_shared<Owner>(&touched);
    spawn(o->load());
    // The flag is cleared before the test's reference is dropped, so the resumed coroutine returns
    // without incrementing the counter.
    o->mounted = false;
    o.reset();
    test::runTask(delay(40ms));
    EXPECT_EQ(touched, 0);
}
