/*
 * Takes real descriptors through moves, a reset and a release, and asks the system after each step
 * whether they are still open.
 */
#include "engine/platform/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/eventfd.h>

#include <utility>

namespace {

bool IsOpen(int fd)
{
    // F_GETFD changes nothing and fails on a closed descriptor.
    return fcntl(fd, F_GETFD) != -1;
}

TEST(UniqueFd, ClosesWhatItHoldsExactlyOnceWhereverItGoes)
{
    const int first = eventfd(0, EFD_CLOEXEC);
    const int second = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    {
        UniqueFd owner(first);
        UniqueFd moved(std::move(owner));
        EXPECT_FALSE(owner.Valid());
        EXPECT_EQ(moved.Get(), first);
        EXPECT_TRUE(IsOpen(first));

        UniqueFd other(second);
        other = std::move(moved);  // the second is closed, the first changes hands
        EXPECT_FALSE(IsOpen(second));
        EXPECT_TRUE(IsOpen(first));
        other.Reset(other.Get());  // taking the one it holds keeps it open
        EXPECT_TRUE(IsOpen(first));
    }
    // By now only the last owner held it, so the end of the scope closed it.
    EXPECT_FALSE(IsOpen(first));
}

TEST(UniqueFd, ReleaseHandsTheDescriptorOverOpen)
{
    const int fd = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    int released = -1;
    {
        UniqueFd owner(fd);
        released = owner.Release();
        EXPECT_FALSE(owner.Valid());
    }
    EXPECT_EQ(released, fd);
    EXPECT_TRUE(IsOpen(fd));
    // After the release nobody owns the descriptor, so a new owner closes it when the test ends.
    UniqueFd cleanup(fd);
}

}  // namespace
