/*
 * Tests the handler by itself, without a socket or a connection thread: the test calls the connect
 * and disconnect callbacks in the order it wants to examine. After each transition it checks the
 * name, the session state, the close request and the send queues. A disabled queue drops what is
 * pushed to it, so a push followed by HasMessages shows whether a queue is enabled.
 */
#include "link/connection_handler.h"

#include <gtest/gtest.h>

#include <cstring>

namespace nubrix::test {
namespace {

// Overrides just ProcessMessage, so the tests see the base class's own behaviour.
class BareHandler : public CConnectionHandler {
public:
    void ProcessMessage(WORD, WORD, const BYTE*, int) override {}
};

std::uint32_t NetworkAddress(BYTE a, BYTE b, BYTE c, BYTE d) {
    const BYTE bytes[4] = {a, b, c, d};
    std::uint32_t address = 0;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

BYTE kPayload[1] = {1};

TEST(ConnectionHandlerTest, ConnectNamesThePeerAndCutsTheNameAt20) {
    struct Case {
        BYTE a, b, c, d;
        std::uint16_t port;
        const char* name;
    };
    // The last address and port make 15 + 1 + 5 = 21 characters, one too many, so the port loses
    // its final digit.
    const Case cases[] = {
        {127, 0, 0, 1, 1000, "127.0.0.1:1000"},
        {10, 20, 30, 40, 5, "10.20.30.40:5"},
        {255, 255, 255, 255, 65535, "255.255.255.255:6553"},
    };
    for (const Case& c : cases) {
        BareHandler handler;
        // Set first to show that connecting replaces an earlier name.
        handler.SetName("operator");
        handler.SetPeerAddress(NetworkAddress(c.a, c.b, c.c, c.d), c.port);
        handler.OnConnected();
        EXPECT_STREQ(handler.GetName(), c.name);
        EXPECT_TRUE(handler.IsConnected());
    }
}

TEST(ConnectionHandlerTest, NameCountsUtf16Units) {
    BareHandler handler;
    // 19 ASCII letters then a character of two units: it does not fit the 20th unit.
    handler.SetName("abcdefghijklmnopqrs\xF0\x9F\x8E\xB5");
    // The last character would need units 20 and 21, so it is dropped whole instead of being
    // split.
    EXPECT_STREQ(handler.GetName(), "abcdefghijklmnopqrs");
    // Twenty 3-byte characters fill the field exactly.
    std::string wide;
    // 21 characters are offered, one more than fits. The 20 that stay take 60 bytes, which shows
    // that the limit does not count bytes.
    for (int i = 0; i < 21; ++i) {
        wide += "\xE2\x82\xAC";
    }
    handler.SetName(wide.c_str());
    EXPECT_EQ(std::string(handler.GetName()), wide.substr(0, 60));
}

TEST(ConnectionHandlerTest, OwnQueueIsEnabledOnlyWhileConnected) {
    BareHandler handler;
    CMessageQueue* own = handler.GetSendQueue();
    own->Push(1, kPayload, 1);
    EXPECT_FALSE(own->HasMessages());  // disabled before the first connection
    handler.OnConnected();
    own->Push(1, kPayload, 1);
    EXPECT_TRUE(own->HasMessages());
    handler.OnDisconnected();
    // The message pushed while connected must be gone: a disconnect clears the queue as well as
    // disabling it.
    EXPECT_FALSE(own->HasMessages());
    own->Push(1, kPayload, 1);
    EXPECT_FALSE(own->HasMessages());
    EXPECT_FALSE(handler.IsConnected());
}

TEST(ConnectionHandlerTest, SwitchedQueueIsClearedAndTheOwnOneReturnsOnDisconnect) {
    BareHandler handler;
    CMessageQueue clientQueue(10);
    CMessageQueue* own = handler.GetSendQueue();
    handler.OnConnected();
    own->Push(1, kPayload, 1);
    handler.SetSendQueue(&clientQueue);
    EXPECT_EQ(handler.GetSendQueue(), &clientQueue);
    // The message queued before the switch is discarded, not moved to the new queue.
    EXPECT_FALSE(own->HasMessages());
    own->Push(1, kPayload, 1);
    EXPECT_FALSE(own->HasMessages());  // the own queue is disabled now
    clientQueue.Push(2, kPayload, 1);
    EXPECT_TRUE(clientQueue.HasMessages());

    const std::uint32_t ended = handler.GetEndedConnectionCount();
    handler.OnDisconnected();
    EXPECT_EQ(handler.GetSendQueue(), own);
    EXPECT_FALSE(clientQueue.HasMessages());
    // The borrowed queue is disabled too, so leftovers cannot pile up in it for a later
    // connection.
    clientQueue.Push(2, kPayload, 1);
    EXPECT_FALSE(clientQueue.HasMessages());
    EXPECT_EQ(handler.GetEndedConnectionCount(), ended + 1);
}

TEST(ConnectionHandlerTest, RequestCloseIdlesTheProtocolUntilTheNextConnection) {
    BareHandler handler;
    handler.OnConnected();
    handler.SetSessionState(SESSION_STATE_LOGGED_IN);
    handler.RequestClose();
    EXPECT_EQ(handler.GetSessionState(), SESSION_STATE_IDLE);
    EXPECT_TRUE(handler.IsCloseRequested());
    handler.OnDisconnected();
    EXPECT_FALSE(handler.IsCloseRequested());
    // A request made between connections must not survive into the next one, so connecting clears
    // it as well.
    handler.RequestClose();
    handler.OnConnected();
    EXPECT_FALSE(handler.IsCloseRequested());
}

// No thread is there to end a connection, so a wait would never finish here. The call must also
// leave the session state and the request flag alone.
TEST(ConnectionHandlerTest, CloseAndWaitReturnsAtOnceWhenNotConnected) {
    BareHandler handler;
    handler.SetSessionState(SESSION_STATE_LOGIN_WAIT);
    handler.CloseAndWait();
    EXPECT_FALSE(handler.IsCloseRequested());
    EXPECT_EQ(handler.GetSessionState(), SESSION_STATE_LOGIN_WAIT);
}

}  // namespace
}  // namespace nubrix::test
