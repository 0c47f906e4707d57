// Turns at the service gate and the time left to a call.
#include "service/service_call.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using ::testing::HasSubstr;

TEST(ServiceGate, GivesAFreedTurnToAWaiterAndNoneAfterTheDeadlineOrAStop) {
    ServiceGate gate(2);
    auto far = std::chrono::steady_clock::now() + 60s;
    ASSERT_TRUE(gate.enter(far, nullptr));
    ASSERT_TRUE(gate.enter(far, nullptr));
    // The short deadline bounds the wait: with both turns held, enter blocks until it passes and
    // then returns false.
    EXPECT_FALSE(gate.enter(std::chrono::steady_clock::now() + 50ms, nullptr))
        << "both turns taken";

    std::atomic<bool> stop{true};
    gate.leave();
    EXPECT_FALSE(gate.enter(far, &stop)) << "a stopped call takes no turn, even a free one";

    // One turn is free here. Taking it fills the gate again, so the thread can succeed only
    // through the leave that follows, whether it starts waiting before or after that call.
    std::atomic<bool> entered{false};
    ASSERT_TRUE(gate.enter(far, nullptr));
    std::thread waiter([&] { entered = gate.enter(far, nullptr); });
    gate.leave();
    waiter.join();
    EXPECT_TRUE(entered);
}

TEST(ServiceCall, AnExchangeWithNoTimeLeftIsNotSent) {
    HttpLimits none;
    none.timeout = 0ms;
    ServiceGate gate(1);
    ServiceCall call(none, &gate);
    // Nothing listens at this address; the call must fail before trying it.
    auto reply = call.exchange({"http://127.0.0.1:9/"});
    ASSERT_FALSE(reply.ok());
    EXPECT_THAT(reply.error(), HasSubstr("deadline"));
    // The gate has a single turn, so this succeeds only if the failed exchange did not keep it; a
    // leaked turn would make it time out after a second.
    EXPECT_TRUE(gate.enter(std::chrono::steady_clock::now() + 1s, nullptr))
        << "the turn was given back";
}
