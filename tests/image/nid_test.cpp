// A NID is the first four bytes of the SHA-1 of the name, read as a
// little-endian word: every NID the module imports or exports must be that.
#include <openssl/sha.h>
#include <gtest/gtest.h>

#include <string>

#include "built_image.h"

namespace imagetest {
namespace {

std::uint32_t nidOf(const std::string &name) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char *>(name.data()), name.size(), digest);
    return std::uint32_t{digest[0]} | std::uint32_t{digest[1]} << 8 | std::uint32_t{digest[2]} << 16 |
           std::uint32_t{digest[3]} << 24;
}

TEST(Nids, EveryImportedNidIsTheHashOfItsName) {
    for (const ImportedFunction &function : kImportTable) {
        EXPECT_EQ(nidOf(function.function), function.nid) << function.function;
    }
}

TEST(Nids, ExportedNidsAreTheHashesOfTheirNames) {
    EXPECT_EQ(nidOf("module_start"), 0xD632ACDBu);
    EXPECT_EQ(nidOf("module_info"), 0xF01D73A7u);
}

TEST(Nids, TheImportTableHasTheTwentyOneOperationsOfTenLibraries) {
    EXPECT_EQ(std::size(kImportTable), 21u);
    EXPECT_EQ(importedLibraries().size(), 10u);
}

}  // namespace
}  // namespace imagetest
