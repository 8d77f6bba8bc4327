/*
 * Checks the user-space device layer: a table of callbacks is registered under a name, opened by
 * that name, and then reached through a real file descriptor. One table belongs to a device that
 * keeps state, the other to one that keeps none and leaves callbacks out. The tests cover
 * dispatch, foreign and stale descriptors, the call trace, and the lock file that makes a device
 * exclusive between processes.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/rtdm.h"
#include "tests/support/temp_root.h"

namespace {
// A device that records what reaches it and refuses a second open.
struct EchoDevice {
    int opens = 0;
    int lastRequest = 0;
    char stored[16] = {};
};

int echo_open(void* device, int, void** context)
{
    auto* d = static_cast<EchoDevice*>(device);
    // A second open fails until echo_close has brought the count back to 0, so the reopen in the
    // test also proves that the close callback ran.
    if (d->opens)
        return -EBUSY;
    d->opens++;
    *context = d;
    return 0;
}
int echo_close(void* context)
{
    static_cast<EchoDevice*>(context)->opens--;
    return 0;
}
int echo_ioctl(void* context, unsigned int request, void* arg)
{
    auto* d = static_cast<EchoDevice*>(context);
    d->lastRequest = int(request);
    // Returns the int behind the argument, which shows the caller that its pointer arrived; a null
    // argument gives 0.
    return arg ? *static_cast<int*>(arg) : 0;
}
ssize_t echo_write(void* context, const void* buf, size_t n)
{
    auto* d = static_cast<EchoDevice*>(context);
    // Cut to the 16 bytes of the store; the return value tells the caller how many were taken.
    n = n < sizeof d->stored ? n : sizeof d->stored;
    memcpy(d->stored, buf, n);
    return ssize_t(n);
}
ssize_t echo_read(void* context, void* buf, size_t n)
{
    auto* d = static_cast<EchoDevice*>(context);
    n = n < sizeof d->stored ? n : sizeof d->stored;
    memcpy(buf, d->stored, n);
    return ssize_t(n);
}
const RtdmUserOps echoOps = {echo_open, echo_close, echo_ioctl, echo_read, echo_write};
}  // namespace

TEST(Rtdm, DispatchesByNameToTheRegisteredDevice)
{
    // The registration keeps using this local object through its address, so the name must be
    // unregistered before the test returns.
    EchoDevice dev;
    ASSERT_EQ(rtdm_user_register("echo_test", &echoOps, &dev), 0);
    EXPECT_EQ(rtdm_user_register("echo_test", &echoOps, &dev), -EEXIST);

    EXPECT_EQ(rt_dev_open("no_such_device", 0), -ENODEV);
    int fd = rt_dev_open("echo_test", 2);
    ASSERT_GT(fd, 2);
    EXPECT_GE(fcntl(fd, F_GETFD), 0);  // a real descriptor
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(rt_dev_open("echo_test", 2), -EBUSY);  // the device's own rule

    int value = 42;
    EXPECT_EQ(rt_dev_ioctl(fd, 0xE001, &value), 42);
    EXPECT_EQ(dev.lastRequest, 0xE001);
    EXPECT_EQ(rt_dev_write(fd, "abc", 3), 3);
    char back[4] = {};
    EXPECT_EQ(rt_dev_read(fd, back, 3), 3);
    EXPECT_STREQ(back, "abc");

    EXPECT_EQ(rt_dev_close(fd), 0);
    EXPECT_EQ(rt_dev_close(fd), -EBADF);
    EXPECT_EQ(rt_dev_ioctl(fd, 1, nullptr), -EBADF);

    fd = rt_dev_open("echo_test", 2);
    ASSERT_GT(fd, 2);
    // Unregistered while still open: the descriptor stays valid but has no device behind it, so
    // requests give -ENODEV and only the close succeeds.
    EXPECT_EQ(rtdm_user_unregister("echo_test"), 0);
    EXPECT_EQ(rt_dev_ioctl(fd, 1, nullptr), -ENODEV);
    EXPECT_EQ(rt_dev_close(fd), 0);
}

namespace {
int plain_open(void*, int, void** context)
{
    *context = nullptr;
    return 0;
}
int value_ioctl(void*, unsigned int, void* argument)
{
    // The argument is taken as a number and never dereferenced. The mask keeps the result
    // non-negative, so it cannot be mistaken for an error code.
    return int(reinterpret_cast<uintptr_t>(argument) & 0x7FFFFFFF);
}
// Close, read and write are left null; closing such a device must still return 0, as the exclusive
// test expects.
const RtdmUserOps plainOps = {plain_open, nullptr, value_ioctl, nullptr, nullptr};
}  // namespace

TEST(Rtdm, ActsOnlyOnItsOwnDescriptorsAndTracesRequests)
{
    int dev = 0;
    ASSERT_EQ(rtdm_user_register("echo_trace", &plainOps, &dev), 0);
    int foreign = open("/dev/null", O_RDONLY);
    ASSERT_GE(foreign, 0);
    EXPECT_EQ(rt_dev_ioctl(foreign, 1, nullptr), -EBADF);
    EXPECT_EQ(rt_dev_close(foreign), -EBADF);
    EXPECT_GE(fcntl(foreign, F_GETFD), 0);  // left open
    close(foreign);

    // Emptied first, so that exactly the open, the ioctl and the close below make up the three
    // entries.
    rtdm_traceClear();
    int fd = rt_dev_open("echo_trace", 2);
    ASSERT_GE(fd, 0);
    // A by-value argument arrives pointer-sized and whole.
    EXPECT_EQ(rt_dev_ioctl(fd, 0xE028, reinterpret_cast<void*>(uintptr_t(0x12345678))), 0x12345678);
    rt_dev_close(fd);
    auto t = rtdm_trace();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].call, 'o');
    EXPECT_EQ(t[0].result, fd);
    EXPECT_EQ(t[1].call, 'i');
    EXPECT_EQ(t[1].request, 0xE028u);
    EXPECT_EQ(t[1].argument, 0x12345678u);
    EXPECT_EQ(t[2].call, 'c');
    rtdm_user_unregister("echo_trace");
}

TEST(Rtdm, ExclusiveDeviceIsOneOpenPerRoot)
{
    TempRoot root;
    int dummy = 0;
    ASSERT_EQ(rtdm_user_register("excl_test", &plainOps, &dummy, RTDM_USER_EXCLUSIVE), 0);
    int fd = rt_dev_open("excl_test", 2);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(rt_dev_open("excl_test", 2), -EBUSY);
    EXPECT_TRUE(root.exists("/sim/rtdm/excl_test"));

    pid_t child = fork();
    if (child == 0) {
        // The inherited descriptor shares the lock; a fresh open does not.
        rt_dev_close(fd);
        // The child reports through its exit code, as its test failures would not reach the
        // parent. _exit leaves without running exit handlers or flushing buffers copied from the
        // parent.
        _exit(rt_dev_open("excl_test", 2) == -EBUSY ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // Gives up this process's lock, which the next child would otherwise wait for without end.
    EXPECT_EQ(rt_dev_close(fd), 0);
    // Another process holding the node's lock keeps this one out.
    int ready[2], done[2];
    // One pipe tells the parent that the child holds the lock, the other keeps the child alive
    // until the parent has tried.
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    child = fork();
    if (child == 0) {
        int held = open(root.at("/sim/rtdm/excl_test").c_str(), O_RDWR);
        flock(held, LOCK_EX);
        char c = 1;
        (void)!write(ready[1], &c, 1);
        (void)!read(done[0], &c, 1);  // until the parent has tried
        _exit(0);
    }
    char c = 0;
    // Blocks until the child has the lock; opening earlier could succeed and make the test depend
    // on timing.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(rt_dev_open("excl_test", 2), -EBUSY);
    (void)!write(done[1], &c, 1);
    // The child's exit drops its lock, so it must be waited for before the open below can succeed.
    waitpid(child, &status, 0);
    for (int p : {ready[0], ready[1], done[0], done[1]})
        close(p);
    fd = rt_dev_open("excl_test", 2);
    EXPECT_GE(fd, 0);
    rt_dev_close(fd);
    rtdm_user_unregister("excl_test");
}
