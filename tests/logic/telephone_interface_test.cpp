// The telephone interface: binding the runtime, listing the boards' channels, finding a
// channel by name and routing events to it.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/logic/telephone_fixture.h"
#include "tests/support/temp_dir.h"

namespace telephone_test {
namespace {

// The library folder is empty, so Initialize finds nothing to load and returns -1. A board with
// four channels is scripted all the same, so an empty list must come from the missing libraries
// and not from a lack of boards. The zero count for sr_getboardcnt shows that the boards are not
// even asked for.
TEST_F(TelephoneTest, WithoutTheRuntimeNoChannelIsOffered) {
    nubrix::test::TempDir empty;
    ASSERT_TRUE(nubrix::dialogic::SetRuntimeLibraryFolder(empty.Path()));
    fake_dialogic::AddVoiceBoard(Board(1, 4));
    m_interface = std::make_unique<CTelephoneInterface>();

    EXPECT_EQ(m_interface->Initialize(), -1);
    EXPECT_FALSE(m_interface->IsAvailable());
    std::string name;
    EXPECT_FALSE(m_interface->GetChannelName(0, &name));
    EXPECT_EQ(m_interface->FindChannel("dxxxB1C1"), nullptr);
    EXPECT_EQ(fake_dialogic::CallCount("sr_getboardcnt"), 0);
}

TEST_F(TelephoneTest, AnEntryPointMissingFailsTheBinding) {
    // A voice library without the dx_ entry points: the second library binds nothing.
    nubrix::test::TempDir folder;
    const std::filesystem::path fakes(NUBRIX_FAKE_DIALOGIC_DIR);
    std::filesystem::create_symlink(fakes / "libsrlmt.so", folder.File("libsrlmt.so"));
    // This file exists and can be opened under the second library's name, so only the lookup of
    // the dx_ entry points can fail. A link left out would test the missing file again instead.
    std::filesystem::create_symlink(fakes / "libsrlmt.so", folder.File("libdxxmt.so"));
    std::filesystem::create_symlink(fakes / "libecmt.so", folder.File("libecmt.so"));
    ASSERT_TRUE(nubrix::dialogic::SetRuntimeLibraryFolder(folder.Path()));
    fake_dialogic::AddVoiceBoard(Board(1, 4));

    EXPECT_EQ(Start({}), -1);
    EXPECT_FALSE(m_interface->IsAvailable());
    // The libraries that did load do not count on their own: one failed binding leaves the whole
    // runtime unbound.
    EXPECT_FALSE(m_interface->IsRuntimeBound());
}

TEST_F(TelephoneTest, OnlyAnAbsoluteLibraryFolderIsAccepted) {
    EXPECT_FALSE(nubrix::dialogic::SetRuntimeLibraryFolder("relative/folder"));
    // The refused call leaves the folder that was set before it in force.
    EXPECT_EQ(nubrix::dialogic::GetRuntimeLibraryFolder(), NUBRIX_FAKE_DIALOGIC_DIR);
}

// Entry 0 of channelsPerBoard belongs to board 1. The names are the exact list expected, in order,
// so a wrong order fails as a missing name does.
struct ListingCase {
    const char* label;
    std::vector<int> channelsPerBoard;
    std::vector<std::string> names;
    bool available;
};

class TelephoneListingTest : public TelephoneTest,
                             public ::testing::WithParamInterface<ListingCase> {};

TEST_P(TelephoneListingTest, ChannelsAreListedInBoardOrderUpToTen) {
    const ListingCase& c = GetParam();
    std::vector<fake_dialogic::BoardScript> boards;
    for (std::size_t b = 0; b < c.channelsPerBoard.size(); ++b) {
        // Board numbers start at 1 while the index starts at 0: index 1 becomes board 2, whose
        // channels are named dxxxB2C1 and on.
        boards.push_back(Board(static_cast<int>(b) + 1, c.channelsPerBoard[b]));
    }

    // Having no board, or none with channels, is no failure of the start: it still returns 0, and
    // only IsAvailable tells the difference.
    EXPECT_EQ(Start(boards), 0);
    EXPECT_EQ(ChannelNames(), c.names);
    EXPECT_EQ(m_interface->GetChannelCount(), static_cast<int>(c.names.size()));
    EXPECT_EQ(m_interface->IsAvailable(), c.available);
    // The play routines are registered and the event thread waits, boards or not.
    EXPECT_TRUE(fake_dialogic::UserIoInstalled());
    // The wait is entered on the event thread, which may not have got there when Start returns, so
    // the count is polled.
    EXPECT_TRUE(WaitUntil([] { return fake_dialogic::CallCount("sr_waitevt") >= 1; }));
    // Each board was opened for its list and closed again.
    EXPECT_EQ(fake_dialogic::CallCount("dx_close"), static_cast<int>(c.channelsPerBoard.size()));
}

// Three boards of four make twelve channels, of which ten are listed: 4 + 4 + 2, ending at
// dxxxB3C2. The third board is still opened and closed, so three dx_close calls are expected
// there.
INSTANTIATE_TEST_SUITE_P(
    Boards, TelephoneListingTest,
    ::testing::Values(ListingCase{"NoBoard", {}, {}, false},
                      ListingCase{"TwoBoardsOfFour",
                                  {4, 4},
                                  {"dxxxB1C1", "dxxxB1C2", "dxxxB1C3", "dxxxB1C4", "dxxxB2C1",
                                   "dxxxB2C2", "dxxxB2C3", "dxxxB2C4"},
                                  true},
                      ListingCase{"ThreeBoardsOfFour",
                                  {4, 4, 4},
                                  {"dxxxB1C1", "dxxxB1C2", "dxxxB1C3", "dxxxB1C4", "dxxxB2C1",
                                   "dxxxB2C2", "dxxxB2C3", "dxxxB2C4", "dxxxB3C1", "dxxxB3C2"},
                                  true},
                      ListingCase{"BoardWithoutChannels", {0}, {}, false}),
    [](const auto& info) { return std::string(info.param.label); });

// Each row sets one of the two failures, and the trace tells them apart, since both give the same
// return value.
struct BoardFailureCase {
    const char* label;
    bool openFails;
    bool listFails;
    const char* trace;
};

class TelephoneBoardFailureTest : public TelephoneTest,
                                  public ::testing::WithParamInterface<BoardFailureCase> {};

TEST_P(TelephoneBoardFailureTest, ABadBoardEndsTheStartWithoutEventThread) {
    const BoardFailureCase& c = GetParam();
    fake_dialogic::BoardScript second = Board(2, 4);
    second.openFails = c.openFails;
    second.listFails = c.listFails;

    // The failing board stands between two good ones, so the test sees both what is kept from
    // before the failure and what is skipped after it. The result is 1, distinct from the -1 of a
    // runtime that cannot be bound.
    EXPECT_EQ(Start({Board(1, 2), second, Board(3, 2)}), 1);
    EXPECT_TRUE(m_trace.Contains(c.trace));
    // The first board's channels stay listed; nothing after the failure ran.
    EXPECT_EQ(ChannelNames(), (std::vector<std::string>{"dxxxB1C1", "dxxxB1C2"}));
    EXPECT_FALSE(fake_dialogic::UserIoInstalled());
    EXPECT_EQ(fake_dialogic::CallCount("sr_waitevt"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, TelephoneBoardFailureTest,
    ::testing::Values(
        BoardFailureCase{"OpenFails", true, false,
                         "ERROR: Dialogic initialization unable to open board 'dxxxB2'"},
        BoardFailureCase{
            "ListFails", false, true,
            "ERROR: Dialogic initialization unable to get Sub Devices on board 'dxxxB2'"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(TelephoneTest, AFailedUserIoRegistrationIsTracedAndTheStartGoesOn) {
    // Set before Start, because the registration is made during the start.
    fake_dialogic::FailCall("dx_setuio");
    EXPECT_EQ(Start({Board(1, 1)}), 0);
    EXPECT_TRUE(m_trace.Contains("Error during dx_setuio() configuration"));
    // The channels stay on offer although the play routines could not be registered.
    EXPECT_TRUE(m_interface->IsAvailable());
}

TEST_F(TelephoneTest, FindChannelMatchesTheExactName) {
    ASSERT_EQ(Start({Board(1, 3)}), 0);
    CTelephoneChannel* second = m_interface->FindChannel("dxxxB1C2");
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->GetName(), "dxxxB1C2");
    // The near misses each rule out a looser comparison: other letter case, a name that is only a
    // prefix of listed ones, and a channel number past the board's three.
    EXPECT_EQ(m_interface->FindChannel("DXXXB1C2"), nullptr);
    EXPECT_EQ(m_interface->FindChannel("dxxxB1C"), nullptr);
    EXPECT_EQ(m_interface->FindChannel("dxxxB1C4"), nullptr);
}

TEST_F(TelephoneTest, AFailedWaitEndsEventHandlingWithItsTrace) {
    ASSERT_EQ(Start({Board(1, 1)}), 0);
    fake_dialogic::EndWaits();
    // The trace comes from the event thread after its wait has failed, so it is polled for and not
    // checked at once.
    EXPECT_TRUE(WaitUntil([&] { return m_trace.Contains("sr_waitevt: Wait ended"); }));
}

}  // namespace
}  // namespace telephone_test
