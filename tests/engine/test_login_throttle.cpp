// The password-guessing throttle, on a clock the test moves: blocks outlive quiet hours and
// floods, concurrent guesses are counted before they are checked, spraying is slowed per
// client, and a guesser cannot lock the owner out from elsewhere.
#include "engine/auth/login_throttle.h"

#include <gtest/gtest.h>

using ostrel::engine::LoginThrottle;
using namespace std::chrono_literals;

namespace {

struct ThrottleTest : ::testing::Test
{
    LoginThrottle::Clock::time_point now = LoginThrottle::Clock::now();
    LoginThrottle throttle{[this] { return now; }, 60};

    // One wrong guess; returns what begin() answered.
    long long guess(const std::string &address, const std::string &client)
    {
        return throttle.begin(LoginThrottle::keysFor(address, client));
    }
};

} // namespace

TEST_F(ThrottleTest, ARunningBlockOutlivesTheQuietHourAndAFloodOfNewEntries)
{
    // Guess again each time a block ends, until the blocks last about an hour.
    for (int allowed = 0; allowed < LoginThrottle::kFreeAttempts + 7;) {
        const long long wait = guess("alvo@ostrel.test", "10.0.0.1");
        if (wait == 0)
            ++allowed;
        else
            now += std::chrono::seconds(wait);
    }
    // The last guess started a block of 64 minutes: an hour of quiet does not end it.
    now += 61min;
    EXPECT_GT(guess("alvo@ostrel.test", "10.0.0.1"), 0);

    // Made-up addresses from many clients fill the table many times over; the block stays.
    for (int i = 0; i < 500; ++i)
        (void)guess("falso" + std::to_string(i) + "@x.test", "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250));
    EXPECT_GT(guess("alvo@ostrel.test", "10.0.0.1"), 0);
}

TEST_F(ThrottleTest, GuessesAreCountedWhenTheyBeginSoConcurrentOnesCannotAllPass)
{
    // Five guesses in flight at once, none answered yet: the sixth is refused.
    for (int i = 0; i < LoginThrottle::kFreeAttempts; ++i)
        ASSERT_EQ(guess("ana@ostrel.test", "10.0.0.2"), 0);
    EXPECT_GT(guess("ana@ostrel.test", "10.0.0.2"), 0);
}

TEST_F(ThrottleTest, OneClientSprayingManyAccountsIsSlowed)
{
    for (int i = 0; i < LoginThrottle::kFreePerClient; ++i)
        ASSERT_EQ(guess("conta" + std::to_string(i) + "@ostrel.test", "10.0.0.3"), 0) << i;
    // The budget of this client is spent; its next guess at yet another account waits.
    EXPECT_EQ(guess("ultima@ostrel.test", "10.0.0.3"), 30);
    EXPECT_EQ(guess("outra@ostrel.test", "10.0.0.4"), 0) << "another client is not slowed";
    now += 31s;
    EXPECT_EQ(guess("depois@ostrel.test", "10.0.0.3"), 0);
    EXPECT_EQ(guess("e-mais@ostrel.test", "10.0.0.3"), 60) << "the delay doubles";
}

TEST_F(ThrottleTest, AGuesserDoesNotLockTheOwnerOutAndARightPasswordClears)
{
    for (int i = 0; i < LoginThrottle::kFreeAttempts; ++i)
        ASSERT_EQ(guess("ana@ostrel.test", "203.0.113.9"), 0);
    EXPECT_GT(guess("ana@ostrel.test", "203.0.113.9"), 0);

    // The owner, from her own address, still gets in, and her typo before that is forgiven.
    const auto owner = LoginThrottle::keysFor("ana@ostrel.test", "10.0.0.5");
    ASSERT_EQ(throttle.begin(owner), 0);
    ASSERT_EQ(throttle.begin(owner), 0);
    throttle.succeeded(owner);
    for (int i = 0; i < LoginThrottle::kFreeAttempts - 1; ++i)
        EXPECT_EQ(throttle.begin(owner), 0) << i;
    EXPECT_GT(guess("ana@ostrel.test", "203.0.113.9"), 0) << "the guesser's block stays";

    // Many clients guessing one account are slowed for it as a whole.
    LoginThrottle wide{[this] { return now; }};
    for (int i = 0; i < LoginThrottle::kFreePerAddress; ++i)
        ASSERT_EQ(wide.begin(LoginThrottle::keysFor("bia@ostrel.test", "10.2.0." + std::to_string(i))), 0) << i;
    EXPECT_GT(wide.begin(LoginThrottle::keysFor("bia@ostrel.test", "10.3.0.1")), 0);
}
