/*
 * Passes FS frames, stream buffers, RAM writes and register reads to whichever table of functions
 * is attached. Each of these calls first takes the table and its context from two shared atomics,
 * then calls through them with its arguments unchanged and returns the result. With no table, or
 * with that entry null, it returns -1.
 */
#include "platform/fs_link.h"

#include <atomic>

namespace {
// Set before the firmware starts and cleared after it has stopped using
// the link (the context first, so a call never sees a stale one).
std::atomic<const FsLinkOps*> linkOps{nullptr};
std::atomic<void*> linkContext{nullptr};

struct Link {
    const FsLinkOps* ops;
    void* context;
};

Link currentLink()
{
    return Link{linkOps.load(), linkContext.load()};
}
}  // namespace

void fs_link_attach(const FsLinkOps* ops, void* context)
{
    // While this is null, a call that loads the table returns -1 instead of pairing the old table
    // with the new context.
    linkOps.store(nullptr);
    linkContext.store(context);
    linkOps.store(ops);
}

bool fs_link_attached(void)
{
    return linkOps.load() != nullptr;
}

int fs_link_frame(const uint8_t* bytes, size_t n)
{
    Link link = currentLink();
    return link.ops && link.ops->frame ? link.ops->frame(link.context, bytes, n) : -1;
}

int fs_link_stream(const uint8_t* bytes, size_t n)
{
    Link link = currentLink();
    return link.ops && link.ops->stream ? link.ops->stream(link.context, bytes, n) : -1;
}

int fs_link_writeRam(int selector, int mode, const uint8_t* bytes, size_t n)
{
    Link link = currentLink();
    return link.ops && link.ops->writeRam ? link.ops->writeRam(link.context, selector, mode, bytes, n) : -1;
}

int fs_link_readRegister(int condition, int reg, int length, uint64_t* value)
{
    Link link = currentLink();
    return link.ops && link.ops->readRegister ? link.ops->readRegister(link.context, condition, reg, length, value)
                                           : -1;
}
