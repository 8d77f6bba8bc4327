/*
 * Runs one link against either a scripted parser or the command tree. send puts bytes into the
 * command buffer, pass lets the link and the executor work on them, and take empties the answer
 * buffer; exchange, feed and feedAll are loops over these three. The scripted parser is a static
 * function behind a global pointer, so it finds its fake through FakeParser::current, and just one
 * such fixture can be active at a time.
 */
#include "tests/support/link_fixture.h"

#include <cstring>

#include "device/device_table.h"
#include "remote/scpi/scpi_blockdata.h"

FakeParser* FakeParser::current = nullptr;

std::string lengthAnswer(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s.push_back(char('a' + i % 26));
    return s;
}

namespace {
int receiveChunk(void* context, int count, unsigned int, char* data)
{
    static_cast<FakeParser*>(context)->received.append(data, size_t(count));
    return count;
}

int onReceiveDone(void* context, const char*)
{
    static_cast<FakeParser*>(context)->receiveDone++;
    return 0;
}
}  // namespace

int FakeParser::parse(ScpiLink* link, char* text, char* answer, int room, int partial, int)
{
    FakeParser* f = current;
    // Recorded before the hook runs, so units the hook answers are listed too.
    f->units.push_back(text);
    f->partials.push_back(partial);
    if (f->hook) {
        int r = f->hook(link, text, answer, room);
        if (r >= 0)
            return r;
    }
    std::string unit = text;
    std::string reply;
    if (unit.rfind("LEN:", 0) == 0) {
        reply = lengthAnswer(std::stoi(unit.substr(4)));
    } else if (unit.rfind("RECV", 0) == 0) {
        // Skips the four letters and the separator: "RECV abc" gives the header "abc", plain
        // "RECV" an empty one.
        std::string header = unit.size() > 5 ? unit.substr(5) : "";
        scpi_exec_startBdReceive_handler(link, receiveChunk, f, onReceiveDone, f, header.c_str());
        return 0;
    } else if (unit.rfind("SEND:", 0) == 0) {
        // Held in the fake because the send gets a pointer to the text, and the local unit ends
        // with this call.
        f->sendText = unit.substr(5);
        scpi_exec_startBdSend_memory(link, unsigned(f->sendText.size()), f->sendText.data(), nullptr, nullptr);
        return 0;
    } else if (unit == "EMPTY?") {
        answer[0] = 0;
        return 1;
    } else {
        auto it = f->answers.find(unit);
        if (it == f->answers.end())
            return 0;
        // As the tree's rows do: an answer longer than the room is refused.
        if (int(it->second.size()) > room) {
            scpi_parser_error(-400);
            return 0;
        }
        reply = it->second;
    }
    // Never more than room + 132 characters and the NUL.
    size_t limit = size_t(room > 0 ? room : 0) + SCPI_ANSWER_SPARE;
    // A LEN:n reply past the limit is cut here, while a table answer longer than the room was
    // already refused above.
    size_t n = reply.size() < limit ? reply.size() : limit;
    memcpy(answer, reply.data(), n);
    answer[n] = 0;
    return int(n);
}

LinkFixture::LinkFixture(int commandSize, int answerSize)
{
    device_table_reset();
    scpi_link_initAll(&list);
    scpi_link_init(&list, &link, commandSize, answerSize, "Test");
    scpi_initErrorQueue(&context.errorQueue);
    parser = &context;
    FakeParser::current = &fake;
    scpi_execute_parser = FakeParser::parse;
}

LinkFixture::LinkFixture(OnTree tree, int commandSize, int answerSize) : queue(tree.context), ownsTables(false)
{
    scpi_link_initAll(&list);
    scpi_link_init(&list, &link, commandSize, answerSize, "Test");
}

LinkFixture::~LinkFixture()
{
    // A block transfer still running is cancelled while its link exists.
    scpi_exec_cancelBlockData(&link);
    scpi_link_destroy(&link);
    // On the command tree the parser and the tables belong to the kit, so they stay in place.
    if (!ownsTables)
        return;
    parser = nullptr;
    FakeParser::current = nullptr;
    device_table_reset();
}

int LinkFixture::send(const std::string& text)
{
    char* dst;
    int room = zrcommOpenCmd(&link, &dst);
    int n = int(text.size()) < room ? int(text.size()) : room;
    if (n > 0)
        memcpy(dst, text.data(), size_t(n));
    zrcommCloseCmd(&link, n);
    return n;
}

void LinkFixture::pass()
{
    scpi_link_doHandle(&link);
    scpi_execute_link(&link);
}

std::string LinkFixture::take(int max, int* more)
{
    char* src;
    int unread = zrcommPeekAns(&link, &src, more);
    int n = unread < max ? unread : max;
    std::string s(src, size_t(n > 0 ? n : 0));
    zrcommClearAns(&link, n, more);
    return s;
}

std::string LinkFixture::exchange(const std::string& text, int takeSize)
{
    send(text);
    std::string out;
    int more = 0;
    int guard = 0;
    // A small takeSize leaves unread bytes behind, so the loop goes on until they are taken too;
    // guard ends it after 10000 passes at the latest.
    do {
        pass();
        out += take(takeSize, &more);
    } while ((more || link.ansLength > link.ansRead) && ++guard < 10000);
    return out;
}

std::string LinkFixture::feed(const std::string& text)
{
    std::string out;
    for (size_t at = 0; at < text.size();) {
        // Moves on by what fitted: 10 bytes with room for 4 at each send go in as 4, 4 and 2.
        at += size_t(send(text.substr(at)));
        pass();
        out += take();
    }
    return out;
}

std::string LinkFixture::feedAll(const std::string& text)
{
    std::string out = feed(text);
    for (int guard = 0; guard < 10000 && (scpi_exec_sendingBlockData(&link) || link.ansLength > link.ansRead); ++guard) {
        pass();
        out += take();
    }
    return out;
}

std::vector<int> LinkFixture::popErrors()
{
    std::vector<int> codes;
    for (int code = popError(); code != 0; code = popError())
        codes.push_back(code);
    return codes;
}

int LinkFixture::popError()
{
    int code = 0;
    char text[128];
    int length;
    scpi_popErrorQueue(&queue->errorQueue, &code, text, sizeof text, &length);
    return code;
}
