// The state hand-over: who is current, who is entered, who is deleted and who owns whom, for the
// three kinds and the failures (an Enter that fails, no next state at all).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppState.h"

// The shell's global, which this test stands in for.
AppState* CurrentState = nullptr;

namespace {
// Every probe appends to this one log, so it holds entries and deletions in the order they
// happened. The tests compare the whole list, which makes an extra or missing call fail as surely
// as a wrong order. It must be cleared before each test.
std::vector<std::string> g_log;

// A state that records its Enter and its deletion and returns a chosen result from Enter. Its
// destructor logs before the base class destructor runs, so a holder appears in the log ahead of
// the state deleted along with it.
class Probe : public AppState {
public:
    explicit Probe(const char* name, AppState* held = nullptr, HRESULT enter = S_OK)
        : AppState(held), m_name(name), m_enter(enter)
    {
    }
    ~Probe() override { g_log.push_back("delete " + m_name); }
    HRESULT Enter() override
    {
        g_log.push_back("enter " + m_name);
        return m_enter;
    }
    HRESULT Update() override { return S_OK; }
    HRESULT Draw() override { return S_OK; }
    AppState* Holds() const { return Held(); }

private:
    std::string m_name;
    HRESULT m_enter;
};

using Log = std::vector<std::string>;

class HandOver : public ::testing::Test {
protected:
    void SetUp() override { g_log.clear(); }
    void TearDown() override
    {
        // Whatever state is current at the end is deleted here with all it holds, so a test need
        // not clean up; a null pointer does no harm.
        delete CurrentState;
        CurrentState = nullptr;
    }
};
}  // namespace

TEST_F(HandOver, ReplaceEntersNextThenDeletesFromButNotTheNextItHeld)
{
    auto* main = new Probe("main");
    auto* splash = new Probe("splash", main);
    // At start-up there is no previous state, so from is null and nothing is deleted.
    ASSERT_EQ(AppHandOver(nullptr, splash, AppHandOverKind::Replace), S_OK);
    EXPECT_EQ(CurrentState, splash);
    // The splash still holds main, which is now the next state. It must let go of main before it
    // is deleted, or the new current state would go with it.
    ASSERT_EQ(AppHandOver(splash, main, AppHandOverKind::Replace), S_OK);
    EXPECT_EQ(CurrentState, main);
    EXPECT_EQ(g_log, (Log{"enter splash", "enter main", "delete splash"}));
}

TEST_F(HandOver, ReplaceDeletesFromWithWhatItStillHolds)
{
    auto* walkthrough = new Probe("walkthrough");
    auto* pavExit = new Probe("pavexit", walkthrough);
    // Set directly instead of by a hand-over, so the log does not begin with an entry for pavexit.
    CurrentState = pavExit;
    auto* main = new Probe("main");
    ASSERT_EQ(AppHandOver(pavExit, main, AppHandOverKind::Replace), S_OK);
    EXPECT_EQ(CurrentState, main);
    EXPECT_EQ(g_log, (Log{"enter main", "delete pavexit", "delete walkthrough"}));
}

TEST_F(HandOver, FailedEnterStillMakesNextCurrentAndDeletesFrom)
{
    auto* menu = new Probe("menu");
    CurrentState = menu;
    auto* broken = new Probe("broken", nullptr, E_FAIL);
    EXPECT_EQ(AppHandOver(menu, broken, AppHandOverKind::Replace), E_FAIL);
    EXPECT_EQ(CurrentState, broken);
    EXPECT_EQ(g_log, (Log{"enter broken", "delete menu"}));
}

TEST_F(HandOver, NoNextChangesNothing)
{
    auto* menu = new Probe("menu");
    CurrentState = menu;
    // The same menu can serve all three kinds, because a refused hand-over leaves it current and
    // alive.
    for (AppHandOverKind kind : {AppHandOverKind::Replace, AppHandOverKind::Suspend, AppHandOverKind::Resume})
        EXPECT_EQ(AppHandOver(menu, nullptr, kind), E_OUTOFMEMORY);
    EXPECT_EQ(CurrentState, menu);
    EXPECT_TRUE(g_log.empty());
}

TEST_F(HandOver, SuspendThenResumeReturnsWithoutEnteringAgain)
{
    auto* menu = new Probe("menu");
    CurrentState = menu;
    auto* delay = new Probe("delay");
    ASSERT_EQ(AppHandOver(menu, delay, AppHandOverKind::Suspend), S_OK);
    EXPECT_EQ(CurrentState, delay);
    // Suspending passes ownership of the menu to the new state, so nothing is deleted yet.
    EXPECT_EQ(delay->Holds(), menu);
    ASSERT_EQ(AppHandOver(delay, menu, AppHandOverKind::Resume), S_OK);
    EXPECT_EQ(CurrentState, menu);
    EXPECT_EQ(g_log, (Log{"enter delay", "delete delay"}));
}

TEST_F(HandOver, ASuspendedStateGoesWithItsHolderAtShutdown)
{
    auto* walkthrough = new Probe("walkthrough");
    CurrentState = walkthrough;
    auto* pavExit = new Probe("pavexit", nullptr, E_FAIL);
    // A failed Enter of the holder ends the loop; shutdown deletes both through CurrentState.
    EXPECT_EQ(AppHandOver(walkthrough, pavExit, AppHandOverKind::Suspend), E_FAIL);
    EXPECT_EQ(CurrentState, pavExit);
    delete CurrentState;
    // Without this, TearDown would delete the same state a second time.
    CurrentState = nullptr;
    EXPECT_EQ(g_log, (Log{"enter pavexit", "delete pavexit", "delete walkthrough"}));
}
