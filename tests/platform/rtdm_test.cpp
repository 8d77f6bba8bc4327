#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/rtdm.h"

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
    return arg ? *static_cast<int*>(arg) : 0;
}
ssize_t echo_write(void* context, const void* buf, size_t n)
{
    auto* d = static_cast<EchoDevice*>(context);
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
    EchoDevice dev;
    ASSERT_EQ(rtdm_user_register("echo_test", &echoOps, &dev), 0);
    EXPECT_EQ(rtdm_user_register("echo_test", &echoOps, &dev), -EEXIST);

    EXPECT_EQ(rt_dev_open("no_such_device", 0), -ENODEV);
    int fd = rt_dev_open("echo_test", 2);
    ASSERT_GT(fd, 2);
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
    EXPECT_EQ(rtdm_user_unregister("echo_test"), 0);
    EXPECT_EQ(rt_dev_ioctl(fd, 1, nullptr), -ENODEV);
    EXPECT_EQ(rt_dev_close(fd), 0);
}
