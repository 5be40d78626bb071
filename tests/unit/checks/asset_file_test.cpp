#include "checks/checks.h"

#include "files.h"
#include "support.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace game;
using namespace test;
namespace fs = std::filesystem;

namespace {
TEST(ReadAsset, ReadsARegularFileWholeAndNothingLargerThanTheLimit) {
    // Closed before it is read: Windows may refuse to open a file another handle has open.
    const std::string name = (fs::temp_directory_path() / "brambit-read-XXXXXX").string();
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "RIFF", 4), 4);
    ASSERT_EQ(close(fd), 0);
    std::vector<Uint8> bytes;
    std::string why;
    EXPECT_TRUE(read_asset_file(path.data(), bytes, why)) << why;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "RIFF");
    // A sparse file claims the size without taking the disk.
    fs::resize_file(path.data(), ASSETMAXBYTES + 1);
    EXPECT_FALSE(read_asset_file(path.data(), bytes, why));
    EXPECT_EQ(why, "the file is larger than 64 MiB, more than any asset needs");
    EXPECT_TRUE(bytes.empty());
    fs::remove(path.data());
}

}  // namespace
