// The VXI-11 services over RPC on the loopback, with the raw client of the
// generated stubs: links, writes and reads through the executor, END,
// stuck writes, clears, locks, the interrupt channel and refused
// credentials.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "remote/vxi11/zr_vxi_link.h"
#include "tests/vxi11/vxi_fixture.h"

namespace {

// The newline belongs to the answer and counts in the read sizes below.
const std::string IDN_LINE = std::string(TEST_IDN) + "\n";

// The device name must match as a whole, but upper and lower case are the same. Error 3 is "device
// not accessible" and 9 "out of resources", the answer to a third link while both channels are in
// use.
TEST_F(VxiKit, CreateLinkKnowsOnlyInst0AndTwoLinks)
{
    struct Case {
        const char* device;
        long error;
    };
    const Case names[] = {{"inst1", 3}, {"", 3}, {"inst00", 3}, {"gpib0,1", 3}};
    VxiClient client;
    connect(client);
    for (const Case& c : names)
        EXPECT_EQ(client.createLink(c.device).error, c.error) << c.device;
    VxiLinkReply first = client.createLink("INST0");
    EXPECT_EQ(first.error, 0);
    // The refused names above used up no ids.
    EXPECT_EQ(first.lid, 1);
    EXPECT_EQ(first.abortPort, vxiTest_asyncPort());
    EXPECT_EQ(first.maxRecvSize, 1024u);
    VxiLinkReply second = client.createLink("inst0");
    EXPECT_EQ(second.error, 0);
    EXPECT_EQ(second.lid, 2);
    EXPECT_EQ(client.createLink("inst0").error, 9);
    EXPECT_EQ(client.destroyLink(first.lid), 0);
    // The freed id 1 is not given out again, and the refused third link took no number, so the
    // next one is 3.
    EXPECT_EQ(client.createLink("Inst0").lid, 3);
}

// A read ends for one of two reasons here: the requested count was reached or the answer ended.
// Once the answer is used up, a further read returns no data with END and no error.
TEST_F(VxiKit, ReadsTakeTheAnswerInPiecesWithTheirReasons)
{
    VxiClient client;
    long lid = open(client);
    VxiWriteReply w = client.write(lid, "*IDN?\n");
    EXPECT_EQ(w.error, 0);
    EXPECT_EQ(w.size, 6u);
    struct Case {
        unsigned long size;
        std::string data;
        long reason;
    };
    const Case reads[] = {
        {5, "Orvan", VXI_TEST_REASON_REQCNT},
        {100, IDN_LINE.substr(5), VXI_TEST_REASON_END},
        {100, "", VXI_TEST_REASON_END},
    };
    for (const Case& c : reads) {
        VxiReadReply r = client.read(lid, c.size);
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.data, c.data);
        EXPECT_EQ(r.reason, c.reason);
    }
    // Exactly the rest: the count was reached, and the end follows.
    client.write(lid, "*IDN?\n");
    // A read of exactly the remaining length reports the count alone. The client learns of the end
    // from one more read, so the last piece cannot be known by its length.
    EXPECT_EQ(client.read(lid, IDN_LINE.size()).reason, VXI_TEST_REASON_REQCNT);
    EXPECT_EQ(client.read(lid, 10).reason, VXI_TEST_REASON_END);
    // Starts at -1 to show that the call really delivered the 0.
    int stb = -1;
    EXPECT_EQ(client.readStb(lid, &stb), 0);
    EXPECT_EQ(stb, 0);
}

// 375 messages of 8 characters make 3000, well over the 1024 a link announces as its receive size.
// The count of executed units shows that no message was lost or split where the pieces meet.
TEST_F(VxiKit, AWriteLongerThanTheCommandBufferRunsPieceByPiece)
{
    VxiClient client;
    long lid = open(client);
    VxiWriteReply w = client.write(lid, vxi_repeated("*ESE 12\n", 375));
    EXPECT_EQ(w.error, 0);
    EXPECT_EQ(w.size, 3000u);
    EXPECT_EQ(fake.units.size(), 375u);
    EXPECT_EQ(query(client, lid, "*ESE?\n"), "12\n");
}

TEST_F(VxiKit, AWriteTheLinkCannotTakeEndsWithAnIoErrorAndAClearMendsIt)
{
    // The answers fill the answer buffer, a cut one waits for a read, so no
    // further message runs and the command buffer fills.
    VxiClient client;
    long lid = open(client);
    VxiWriteReply w = client.write(lid, vxi_repeated("*IDN?\n", 500));
    // Error 17 is an I/O error, and the size tells how much was taken before it. That is over
    // 1024, because the first messages ran and made room, but short of the 3000 sent.
    EXPECT_EQ(w.error, 17);
    EXPECT_LT(w.size, 3000u);
    EXPECT_GT(w.size, 1024u);
    // The clear empties the buffers, so the next query gets its own answer and not a leftover one.
    EXPECT_EQ(client.generic(VxiGeneric::Clear, lid), 0);
    EXPECT_EQ(link_vxiA.cmdLength, 0);
    EXPECT_EQ(query(client, lid, "*IDN?\n"), IDN_LINE);
}

TEST_F(VxiKit, EndEndsTheMessageAndWithoutItTheTextWaitsForItsNewline)
{
    VxiClient client;
    long lid = open(client);
    EXPECT_EQ(client.write(lid, "*STB?", VXI_TEST_FLAG_END).size, 5u);
    VxiReadReply ended = client.read(lid, 100);
    EXPECT_EQ(ended.data, "0\n");
    EXPECT_EQ(ended.reason, VXI_TEST_REASON_END);

    // Without END or newline the text is kept but not run, so the read finds nothing. The newline
    // sent on its own then completes this same message.
    EXPECT_EQ(client.write(lid, "*STB?").size, 5u);
    VxiReadReply waiting = client.read(lid, 100);
    EXPECT_EQ(waiting.data, "");
    EXPECT_EQ(waiting.reason, VXI_TEST_REASON_END);
    EXPECT_EQ(client.write(lid, "\n").size, 1u);
    EXPECT_EQ(client.read(lid, 100).data, "0\n");

    // END on a write longer than the buffer ends with its last piece only.
    std::string text = vxi_repeated("*ESE 7;", 200) + "*ESE?";
    // The text has 200 × 7 + 5 = 1405 characters. A cut at 1024 would fall two characters into the
    // 147th unit, since 146 × 7 is 1022; ending the message there would break that unit.
    EXPECT_EQ(client.write(lid, text, VXI_TEST_FLAG_END).size, text.size());
    EXPECT_EQ(client.read(lid, 100).data, "7\n");
}

// The first client leaves "*ESE 5" unfinished. If the text survived into the next link, a newline
// or the next query would run into it; ese starts at 0, so a 5 in the answer would give it away.
TEST_F(VxiKit, ANewClientInheritsNothingOfTheLastOne)
{
    for (bool takeOver : {true, false}) {
        SCOPED_TRACE(takeOver ? "take-over" : "destroy_link");
        zr_vxi_link_init(&link_vxiA, &link_vxiB);
        ese = 0;
        VxiClient first, second, third;
        long a = open(first);
        EXPECT_EQ(first.write(a, "*ESE 5").error, 0);  // a half message
        if (takeOver) {
            // With a time-out of 0 the third open may take a channel. The first client's was used
            // before the second's, so that is the one it gets.
            double zero = 0;
            zr_vxi_setInactivityTimeout(nullptr, &zero);
            open(second);
            long c = open(third);
            // Error 4, "invalid link identifier": the former client's newline must not reach the
            // channel that is now another's.
            EXPECT_EQ(first.write(a, "\n").error, 4);
            EXPECT_EQ(query(third, c, "*ESE?\n"), "0\n");
        } else {
            EXPECT_EQ(first.destroyLink(a), 0);
            EXPECT_EQ(first.write(a, "\n").error, 4);
            long c = open(third);
            EXPECT_EQ(query(third, c, "*ESE?\n"), "0\n");
        }
    }
}

TEST_F(VxiKit, UnknownLinkIdsAreRefusedWhereALinkIsNeeded)
{
    VxiClient client;
    connect(client);
    open(client);
    // The one open link has id 1. The others are negative, zero, not yet given out, and beyond the
    // highest id of 99999.
    for (long lid : {-1L, 0L, 2L, 100000L}) {
        SCOPED_TRACE(lid);
        EXPECT_EQ(client.write(lid, "*IDN?\n").error, 4);
        EXPECT_EQ(client.read(lid, 10).error, 4);
        EXPECT_EQ(client.generic(VxiGeneric::Clear, lid), 4);
        EXPECT_EQ(client.lock(lid), 4);
        EXPECT_EQ(client.unlock(lid), 4);
        EXPECT_EQ(client.destroyLink(lid), 4);
        // Accepted whatever the link: they do nothing here.
        EXPECT_EQ(client.readStb(lid), 0);
        EXPECT_EQ(client.generic(VxiGeneric::Trigger, lid), 0);
        EXPECT_EQ(client.generic(VxiGeneric::Remote, lid), 0);
        EXPECT_EQ(client.generic(VxiGeneric::Local, lid), 0);
        EXPECT_EQ(client.enableSrq(lid), 0);
    }
}

TEST_F(VxiKit, DocmdAnswersNotSupportedAtOnce)
{
    VxiClient client;
    long lid = open(client);
    // Error 8 is "operation not supported"; the query after it shows that the link remains usable.
    EXPECT_EQ(client.docmd(lid), 8);
    EXPECT_EQ(query(client, lid, "*IDN?\n"), IDN_LINE);
}

// Runs one sequence of calls by two clients, where each step depends on the lock left by those
// before it. Error 11 means that another link holds the lock, 12 that the caller has none to
// release.
TEST_F(VxiKit, OneLinkHoldsTheLockAndTheOtherIsRefused)
{
    enum Op { Lock, Unlock, Write, Read, Stb, Trigger, Clear, Remote, Local, Docmd, Srq, Abort, Destroy };
    struct Step {
        int who;  // 0 A, 1 B
        Op op;
        long expected;
    };
    // Locking twice is accepted but does not nest: one unlock frees the lock and a second gives
    // 12. Enabling service requests and aborting pass in spite of the other's lock. Towards the
    // end A destroys its link while holding the lock, after which B can write and lock.
    const Step steps[] = {
        {0, Lock, 0},     {0, Lock, 0},   {1, Write, 11},  {1, Read, 11},   {1, Stb, 11},    {1, Trigger, 11},
        {1, Clear, 11},   {1, Remote, 11}, {1, Local, 11}, {1, Docmd, 11},  {1, Srq, 0},     {1, Abort, 0},
        {1, Lock, 11},    {1, Unlock, 12}, {0, Write, 0},  {0, Read, 0},    {0, Clear, 0},   {0, Unlock, 0},
        {0, Unlock, 12},  {1, Lock, 0},    {0, Write, 11}, {1, Write, 0},   {1, Unlock, 0},  {0, Lock, 0},
        {0, Destroy, 0},  {1, Write, 0},   {1, Lock, 0},
    };
    VxiClient clients[2];
    VxiClient abortChannel;
    // The braces evaluate from left to right, so client 0 gets the first link.
    long lids[2] = {open(clients[0]), open(clients[1])};
    ASSERT_TRUE(abortChannel.connect(vxiTest_asyncPort(), true));
    int index = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << index++);
        VxiClient& c = clients[s.who];
        long lid = lids[s.who];
        // Matches no expected value, so a step whose call set no result would fail.
        long got = -1;
        switch (s.op) {
        case Lock: got = c.lock(lid); break;
        case Unlock: got = c.unlock(lid); break;
        case Write: got = c.write(lid, "*ESE 1\n").error; break;
        case Read: got = c.read(lid, 10).error; break;
        case Stb: got = c.readStb(lid); break;
        case Trigger: got = c.generic(VxiGeneric::Trigger, lid); break;
        case Clear: got = c.generic(VxiGeneric::Clear, lid); break;
        case Remote: got = c.generic(VxiGeneric::Remote, lid); break;
        case Local: got = c.generic(VxiGeneric::Local, lid); break;
        case Docmd: got = c.docmd(lid); break;
        case Srq: got = c.enableSrq(lid); break;
        case Abort: got = abortChannel.abort(lid); break;
        case Destroy: got = c.destroyLink(lid); break;
        }
        EXPECT_EQ(got, s.expected);
    }
}

// The lock is part of the request: when it cannot be had, no link is left behind. A link made
// without asking for the lock succeeds, but its writes are refused until the holder goes.
TEST_F(VxiKit, CreateLinkWithTheLockTakesItOrMakesNoLink)
{
    VxiClient first, second;
    connect(first);
    connect(second);
    VxiLinkReply locked = first.createLink("inst0", true);
    ASSERT_EQ(locked.error, 0);
    EXPECT_EQ(second.createLink("inst0", true).error, 11);
    EXPECT_EQ(vxilink.channel[1].linkId, VXI_LINK_FREE);  // no link was made
    VxiLinkReply plain = second.createLink("inst0");
    ASSERT_EQ(plain.error, 0);
    EXPECT_EQ(second.write(plain.lid, "*ESE 1\n").error, 11);
    EXPECT_EQ(first.destroyLink(locked.lid), 0);
    EXPECT_EQ(second.write(plain.lid, "*ESE 1\n").error, 0);
}

constexpr uint32_t LOOPBACK = 0x7F000001;
constexpr uint32_t OTHER_LOOPBACK = 0x7F000002;

TEST_F(VxiKit, TheInterruptChannelGoesOnlyToTheCaller)
{
    VxiListener here("127.0.0.1");
    VxiListener elsewhere("127.0.0.2");
    ASSERT_NE(here.port, 0);
    ASSERT_NE(elsewhere.port, 0);
    VxiClient client;
    connect(client);
    struct Case {
        uint32_t address;
        uint16_t port;
        uint32_t program, version;
        int family;
        long error;
    };
    // One thing is wrong in each row: the address (error 6), the protocol family, the program
    // number or its version (error 8).
    const Case refused[] = {
        {OTHER_LOOPBACK, elsewhere.port, 0x0607B1, 1, 0, 6},
        {LOOPBACK, here.port, 0x0607B1, 1, 2, 8},
        {LOOPBACK, here.port, 0x0607B2, 1, 0, 8},
        {LOOPBACK, here.port, 0x0607B1, 2, 0, 8},
    };
    for (const Case& c : refused)
        EXPECT_EQ(client.createIntrChan(c.address, c.port, c.program, c.version, c.family), c.error) << c.program;
    // The refused requests must not even have led to a connection attempt.
    EXPECT_FALSE(elsewhere.connected());
    EXPECT_FALSE(here.connected());

    EXPECT_EQ(client.createIntrChan(LOOPBACK, here.port), 0);
    EXPECT_TRUE(here.connected());
    // A second channel gives 29, "channel already established", and destroying one that is gone
    // gives 6, "channel not established".
    EXPECT_EQ(client.createIntrChan(LOOPBACK, here.port), 29);
    EXPECT_EQ(client.destroyIntrChan(), 0);
    EXPECT_EQ(client.destroyIntrChan(), 6);
    EXPECT_EQ(client.createIntrChan(LOOPBACK, here.port, 0x0607B1, 1, 1), 0);  // UDP
    EXPECT_EQ(client.destroyIntrChan(), 0);
}

// ---- a call with an RPCSEC_GSS credential, made by hand

void putWord(std::string& s, uint32_t word)
{
    // RPC messages are made of 32-bit words in network byte order.
    uint32_t n = htonl(word);
    s.append(reinterpret_cast<const char*>(&n), 4);
}

uint32_t wordAt(const std::string& s, size_t index)
{
    uint32_t n = 0;
    // Gives 0 for a word that is not wholly there, so callers can ask before enough bytes have
    // come.
    if (s.size() >= 4 * (index + 1))
        memcpy(&n, s.data() + 4 * index, 4);
    return ntohl(n);
}

// The reply to a NULL call of the core program with the credential body;
// "" when none came.
std::string callWithGssCredential(uint16_t port, const std::string& body)
{
    std::string call;
    putWord(call, 0x1234);      // xid
    putWord(call, 0);           // CALL
    putWord(call, 2);           // RPC version
    putWord(call, 0x0607AF);
    putWord(call, 1);
    putWord(call, 0);           // NULL procedure
    putWord(call, 6);           // RPCSEC_GSS
    // XDR pads opaque data to a multiple of four bytes and nothing here adds padding, so the
    // body's length must be such a multiple. The bodies used have 20 and 4 bytes.
    putWord(call, uint32_t(body.size()));
    call += body;
    putWord(call, 0);           // verifier AUTH_NONE
    putWord(call, 0);
    std::string record;
    // Over TCP each record starts with a mark: the top bit says that this is the last fragment,
    // the rest is the length. A 20-byte body makes a call of 32 + 20 + 8 = 60 bytes and the mark
    // 0x8000003C.
    putWord(record, 0x80000000u | uint32_t(call.size()));
    record += call;

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(fd, record.data(), record.size(), MSG_NOSIGNAL) == ssize_t(record.size())) {
        char buffer[512];
        pollfd p{fd, POLLIN, 0};
        // Reads until the mark and as many bytes as it announces are in, since one recv may return
        // less. A time-out or a closed connection ends the loop with what has come so far.
        while (reply.size() < 4 || reply.size() < 4 + (wordAt(reply, 0) & 0x7FFFFFFF)) {
            if (poll(&p, 1, TEST_WAIT_LIMIT_MS) != 1)
                break;
            ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, size_t(n));
        }
    }
    close(fd);
    // The mark is cut off, so word 0 of the result is the xid.
    return reply.size() > 4 ? reply.substr(4) : "";
}

TEST_F(VxiKit, ACallWithAnRpcsecGssCredentialIsDeniedAndTheServiceGoesOn)
{
    std::string init;
    putWord(init, 1);  // version 1
    putWord(init, 1);  // RPCSEC_GSS_INIT
    putWord(init, 0);  // sequence
    putWord(init, 1);  // service none
    putWord(init, 0);  // no handle
    std::string data = init;
    // Replaces the second word, the procedure. The explicit length is needed, as the string would
    // otherwise end at its first zero byte.
    data.replace(4, 4, std::string("\0\0\0\0", 4));  // RPCSEC_GSS_DATA without a context
    for (const std::string& body : {init, data, std::string("junk")}) {
        std::string reply = callWithGssCredential(vxiTest_corePort(), body);
        // Four words, as far as the last one checked below; a missing reply would be an empty
        // string and stop here.
        ASSERT_GE(reply.size(), 16u);
        EXPECT_EQ(wordAt(reply, 0), 0x1234u);
        EXPECT_EQ(wordAt(reply, 1), 1u);  // REPLY
        EXPECT_EQ(wordAt(reply, 2), 1u);  // MSG_DENIED
        EXPECT_EQ(wordAt(reply, 3), 1u);  // AUTH_ERROR
    }
    // After three denials an ordinary client must still get a link and its answer.
    VxiClient client;
    long lid = open(client);
    EXPECT_EQ(query(client, lid, "*IDN?\n"), IDN_LINE);
}

}  // namespace
