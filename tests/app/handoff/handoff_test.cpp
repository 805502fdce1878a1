// The capture hand-off channel: what the capture library sends and what the main window's
// receiver takes, refuses and answers.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>


#include "capturehandoffserver.h"
#include "handoff_fixtures.h"

namespace {

using grabhost::HandoffMessage;

// The socket is named from the handle number: each test process takes its own, since the
// cases run side by side.
const int kHandle = static_cast<int>(::getpid());

// Each test talks to a real listening socket. The server lives in the test's thread while the
// messages are sent from a second one.
class Handoff : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen(kHandle)); }

    std::vector<uint32_t> send(const std::vector<HandoffMessage>& messages, std::string* error = nullptr)
    {
        return handofftest::send(kHandle, messages, error);
    }

    // Wraps any bytes as a message without the shaping done by pathMessage() and recordMessage(),
    // for lengths those would not produce.
    static HandoffMessage raw(const QByteArray& bytes)
    {
        HandoffMessage m;
        m.payload.assign(bytes.begin(), bytes.end());
        return m;
    }

    CaptureHandoffServer server;
};

TEST_F(Handoff, PathsAndRecords)
{
    QSignalSpy paths(&server, &CaptureHandoffServer::pathReceived);
    QSignalSpy raws(&server, &CaptureHandoffServer::rawVideoReceived);
    // 5 + 300 + 4 = 309 characters, more than the short form carries.
    const std::string longPath = "/tmp/" + std::string(300, 'x') + ".mpg";
    CaptureHandoff rec{};
    rec.kind = 2;
    const std::u16string p = u"/tmp/cap.yuv";
    std::copy(p.begin(), p.end(), rec.path);
    rec.fourcc = 0x30323449;
    rec.width = 352;
    rec.height = 288;
    rec.frameRate = 25.0;
    rec.fieldOrder = 2;
    CaptureHandoff ignored{};
    // Kind 3 is neither a path nor raw video. It is still answered with 1 but must raise no
    // signal, which the signal counts below confirm.
    ignored.kind = 3;
    const auto answers = send({grabhost::pathMessage("/tmp/ä.mpg"), grabhost::pathMessage(longPath),
                               grabhost::recordMessage(rec), grabhost::recordMessage(ignored),
                               raw(QByteArray(600, 'a'))});
    // The answers stand in the order of the messages. Only the last one, 600 bytes long and so
    // neither a path nor a record, is refused with 0.
    EXPECT_EQ(answers, (std::vector<uint32_t>{1, 1, 1, 1, 0}));
    ASSERT_EQ(paths.count(), 2);
    EXPECT_EQ(paths.at(0).at(0).toString(), QStringLiteral("/tmp/ä.mpg"));
    // Above 255 characters the path travels as a record of kind 1.
    EXPECT_EQ(paths.at(1).at(0).toString(), QString::fromStdString(longPath));
    ASSERT_EQ(raws.count(), 1);
    // The signal carries the record by value, so every field can be checked after the connection
    // is done.
    const auto got = raws.at(0).at(0).value<CaptureHandoff>();
    EXPECT_EQ(QString::fromUtf16(got.path), QStringLiteral("/tmp/cap.yuv"));
    EXPECT_EQ(got.fourcc, 0x30323449);
    EXPECT_EQ(got.width, 352);
    EXPECT_EQ(got.height, 288);
    EXPECT_DOUBLE_EQ(got.frameRate, 25.0);
    EXPECT_EQ(got.fieldOrder, 2);
}

TEST_F(Handoff, PathReadOnlyWithinItsMessage)
{
    QSignalSpy paths(&server, &CaptureHandoffServer::pathReceived);
    // 512 bytes, no terminator: 256 units, nothing beyond.
    QByteArray bytes;
    // The length is given explicitly because the second byte is zero and would otherwise end the
    // string. 256 units of 2 bytes make 512 bytes.
    for (int i = 0; i < 256; ++i)
        bytes.append("b\0", 2);
    // An empty message is valid as well: it is answered with 1 and announced as an empty path.
    EXPECT_EQ(send({raw(bytes), raw(QByteArray())}), (std::vector<uint32_t>{1, 1}));
    ASSERT_EQ(paths.count(), 2);
    EXPECT_EQ(paths.at(0).at(0).toString(), QString(256, QLatin1Char('b')));
    EXPECT_EQ(paths.at(1).at(0).toString(), QString());
}

TEST_F(Handoff, OversizedMessageClosesTheConnection)
{
    QSignalSpy paths(&server, &CaptureHandoffServer::pathReceived);
    std::string error;
    // 4000 bytes exceed even a full record of 2080. The good path behind it shows whether anything
    // is still read from this connection.
    const auto answers = send({raw(QByteArray(4000, 'z')), grabhost::pathMessage("/tmp/after.mpg")}, &error);
    // There is one answer for two messages, so the list of answers can be shorter than the list
    // sent. The error text tells that the sending broke off.
    EXPECT_EQ(answers, (std::vector<uint32_t>{0}));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(paths.count(), 0);
}

TEST_F(Handoff, ForeignPeerIsRefused)
{
    // The lookup of the peer's user id is replaced by one that reports a different user, since a
    // test cannot easily connect as somebody else.
    server.setPeerUid([](qintptr) { return static_cast<qint64>(::getuid()) + 1; });
    QSignalSpy paths(&server, &CaptureHandoffServer::pathReceived);
    std::string error;
    // A refused peer gets no answer at all, not even a 0, and finds out from the error text.
    EXPECT_TRUE(send({grabhost::pathMessage("/tmp/x.mpg")}, &error).empty());
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(paths.count(), 0);
}

TEST_F(Handoff, SocketFolderIsPrivate)
{
    struct stat st {};
    ASSERT_EQ(::stat(kxhandoff::socketFolder().c_str(), &st), 0);
    // The mask keeps the permission bits only: full access for the owner and none for group and
    // others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(server.socketPath(), QString::fromStdString(kxhandoff::socketPath(kHandle)));
    // Nobody listening: the sender says so and sends nothing.
    server.close();
    // The sender is called directly on this thread. With the server closed there is nothing to
    // serve, so the helper thread of the fixture is not needed.
    std::string error;
    EXPECT_TRUE(grabhost::sendHandoff(kHandle, {grabhost::pathMessage("/tmp/x")}, error).empty());
    EXPECT_FALSE(error.empty());
}

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before the tests run, as sockets and processEvents() rely
    // on it.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
