/*
 * Exercises the QOS flow calls on a real UDP socket and reads back what each call left on it, the
 * type-of-service byte and in places the priority. The fixture opens one socket and one handle for
 * each of its tests, and the flow id filled in by an add is what a later remove names. A refused
 * call is checked in two steps, the false result and then GetLastError, so no other call may come
 * between them. The last two tests need no socket: one offers a version that is refused, the other
 * looks up the entry points by name.
 */
#include "platform/qos/qos2.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/errors.h"
#include "tests/support/loopback_peer.h"

namespace {

namespace net = nubrix::net;
using nubrix::test::Priority;
using nubrix::test::TypeOfService;

class QosFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_socket = net::socket(net::AF_INET, net::SOCK_DGRAM, net::IPPROTO_UDP);
        ASSERT_NE(m_socket, net::INVALID_SOCKET);
        const QOS_VERSION version{1, 0};
        ASSERT_TRUE(QOSCreateHandle(&version, &m_handle));
    }
    // GoogleTest runs this even after an ASSERT has ended SetUp or the test body early. A test
    // that closes m_handle itself has to put an open handle back first.
    void TearDown() override {
        QOSCloseHandle(m_handle);
        net::closesocket(m_socket);
    }

    net::SOCKET m_socket = net::INVALID_SOCKET;
    HANDLE m_handle = nullptr;
};

struct MarkingCase {
    const char* name;
    QOS_TRAFFIC_TYPE type;
    // The six-bit code point, which sits above the two lowest bits of the type-of-service byte.
    // The test therefore shifts it: 0x38 << 2 is 0xE0 and 0x28 << 2 is 0xA0.
    int dscp;
    int priority;
};

const MarkingCase kMarkings[] = {
    {"Voice", QOSTrafficTypeVoice, 0x38, 6},
    {"AudioVideo", QOSTrafficTypeAudioVideo, 0x28, 5},
};

class QosMarkingTest : public QosFlowTest, public ::testing::WithParamInterface<MarkingCase> {};

TEST_P(QosMarkingTest, FlowMarksTheSocketUntilItIsRemoved) {
    QOS_FLOWID flow = 0;
    ASSERT_TRUE(QOSAddSocketToFlow(m_handle, m_socket, nullptr, GetParam().type,
                                   QOS_NON_ADAPTIVE_FLOW, &flow));
    EXPECT_NE(flow, 0u);
    EXPECT_EQ(TypeOfService(m_socket), GetParam().dscp << 2);
    EXPECT_EQ(Priority(m_socket), GetParam().priority);

    // The flow id alone has to find the socket here, since INVALID_SOCKET is passed in its place.
    ASSERT_TRUE(QOSRemoveSocketFromFlow(m_handle, net::INVALID_SOCKET, flow, 0));
    EXPECT_EQ(TypeOfService(m_socket), 0);
    EXPECT_EQ(Priority(m_socket), 0);
    EXPECT_FALSE(QOSRemoveSocketFromFlow(m_handle, net::INVALID_SOCKET, flow, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_FOUND);
}

INSTANTIATE_TEST_SUITE_P(Types, QosMarkingTest, ::testing::ValuesIn(kMarkings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QosFlowTest, ClosingTheHandleEndsItsFlows) {
    QOS_FLOWID flow = 0;
    ASSERT_TRUE(QOSAddSocketToFlow(m_handle, m_socket, nullptr, QOSTrafficTypeVoice,
                                   QOS_NON_ADAPTIVE_FLOW, &flow));
    ASSERT_TRUE(QOSCloseHandle(m_handle));
    EXPECT_EQ(TypeOfService(m_socket), 0);
    EXPECT_FALSE(QOSCloseHandle(m_handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    const QOS_VERSION version{1, 0};
    ASSERT_TRUE(QOSCreateHandle(&version, &m_handle));  // for TearDown
}

TEST_F(QosFlowTest, OtherTrafficTypesAreNotSupportedAndLeaveTheSocketAlone) {
    QOS_FLOWID flow = 0;
    EXPECT_FALSE(QOSAddSocketToFlow(m_handle, m_socket, nullptr, QOSTrafficTypeBestEffort,
                                    QOS_NON_ADAPTIVE_FLOW, &flow));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    // The refused call left the initial 0 in place, so no flow id was handed out.
    EXPECT_EQ(flow, 0u);
    EXPECT_EQ(TypeOfService(m_socket), 0);
}

TEST_F(QosFlowTest, AClosedSocketCannotJoinAFlow) {
    const net::SOCKET closed = net::socket(net::AF_INET, net::SOCK_DGRAM, net::IPPROTO_UDP);
    // No other socket may be opened between this close and the add, because the same number could
    // be handed out again and would then be valid.
    net::closesocket(closed);
    QOS_FLOWID flow = 0;
    EXPECT_FALSE(QOSAddSocketToFlow(m_handle, closed, nullptr, QOSTrafficTypeVoice,
                                    QOS_NON_ADAPTIVE_FLOW, &flow));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAENOTSOCK));
}

TEST(QosHandleTest, OnlyVersionOneZeroOpensAHandle) {
    const QOS_VERSION version{2, 0};
    HANDLE handle = nullptr;
    EXPECT_FALSE(QOSCreateHandle(&version, &handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(QwaveLibraryTest, BuiltInLibraryExportsTheFourEntryPoints) {
    const HANDLE module = nubrix::qos::LoadQwaveLibrary();
    ASSERT_NE(module, nullptr);
    // The lookup has to return the very function this test is linked with, not a wrapper around
    // it.
    EXPECT_EQ(reinterpret_cast<decltype(&QOSCreateHandle)>(
                  nubrix::qos::GetQwaveProcAddress(module, "QOSCreateHandle")),
              &QOSCreateHandle);
    for (const char* name : {"QOSAddSocketToFlow", "QOSRemoveSocketFromFlow", "QOSCloseHandle"}) {
        EXPECT_NE(nubrix::qos::GetQwaveProcAddress(module, name), nullptr) << name;
    }
    EXPECT_EQ(nubrix::qos::GetQwaveProcAddress(module, "QOSStartTrackingClient"), nullptr);
    EXPECT_TRUE(nubrix::qos::FreeQwaveLibrary(module));
}

}  // namespace
