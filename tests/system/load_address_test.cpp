// Where the loader places the module must not change what it does: the same
// scenario at two load addresses gives the same log (but for the addresses
// it names), the same boundary calls and pixel-identical display memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "byte_order.h"
#include "memory_map.h"

#include "simulation.h"

namespace systemtest {
namespace {

// Addresses in user memory (0x08800000 to 0x09FFFFFF) differ between the two
// runs; everything else must match.
std::string withoutUserAddresses(std::string line) {
    for (std::size_t at = line.find("0x0"); at != std::string::npos; at = line.find("0x0", at + 1)) {
        if (at + 10 > line.size() || (line[at + 3] != '8' && line[at + 3] != '9')) continue;
        bool address = true;
        for (std::size_t i = at + 4; i < at + 10; ++i) address &= std::isxdigit(static_cast<unsigned char>(line[i])) != 0;
        if (address) line.replace(at, 10, "ADDR");
    }
    return line;
}

std::vector<std::string> withoutUserAddresses(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const auto &line : lines) out.push_back(withoutUserAddresses(line));
    return out;
}

struct Outcome {
    std::vector<std::string> log;
    std::vector<std::uint8_t> display;
    std::vector<sim::StandbyRun> standby;
    std::uint64_t micros, instructions;
};

Outcome runAt(std::uint32_t address) {
    sim::MachineOptions options = secondPerPass();
    options.loadAddress = address;
    Simulation s(options);
    s.play(
        "wait 3 passes\n"
        "press select\n"
        "wait 30 passes\n"
        "press select\npress select\npress select\n"  // 1 Hour
        "wait 3600 passes\n"
        "expect standby\n"
        "press select\n"                                            // 1 Hour 15 Minutes
        "wait 100 passes\n");
    const auto display = s.machine.memory().displayMemory();
    return {withoutUserAddresses(s.log.lines()), {display.begin(), display.end()}, s.services().standbyRuns(),
            s.machine.clock().elapsedMicros(), s.machine.clock().instructions()};
}

TEST(LoadAddress, SameScenarioAtTwoAddressesBehavesIdentically) {
    // The second address is not 64 KiB-aligned, so upper halves carry.
    const Outcome low = runAt(0x08804000);
    const Outcome high = runAt(0x08A1C340);
    EXPECT_EQ(low.log, high.log);
    EXPECT_EQ(low.instructions, high.instructions);
    EXPECT_EQ(low.micros, high.micros);
    ASSERT_EQ(low.standby.size(), high.standby.size());
    for (std::size_t i = 0; i < low.standby.size(); ++i) {
        EXPECT_EQ(low.standby[i].firstPass, high.standby[i].firstPass);
        EXPECT_EQ(low.standby[i].requests, high.standby[i].requests);
    }
    EXPECT_TRUE(low.display == high.display) << "display memory differs between the two load addresses";
}

// The segment in guest memory is the file's, changed only at relocation
// places and stub slots, and zero past the file part: also when the guest
// memory is the buffer of a machine before, which wrote all over it.
TEST(LoadAddress, SegmentIsTheFileRelocatedAndBoundWithZeroPastItOnReusedMemory) {
    sim::MemoryMap::reuseBuffers();
    const sim::ModuleImage &image = builtImage();
    const std::uint32_t base = sim::MachineOptions{}.loadAddress;
    const std::uint32_t fileSize = image.segment.fileSize, size = image.segment.memorySize;
    ASSERT_LT(fileSize, size) << "the image has a zero-filled part";
    std::set<std::uint32_t> changeable;
    for (const auto &section : image.relocations)
        for (const auto &entry : section.entries) changeable.insert(entry.place);
    for (const auto &entry : image.imports)
        for (const auto &function : entry.functions) changeable.insert({function.stubAddress, function.stubAddress + 4});
    const auto file = image.segmentBytes();
    std::vector<std::uint8_t> first;
    for (int round = 0; round < 3; ++round) {
        sim::EventLog log;
        sim::Machine machine(image, sim::MachineOptions{}, sim::ServiceConfig{}, log);
        const std::vector<std::uint8_t> placed = machine.memory().read(base, size, "the segment");
        for (std::uint32_t at = 0; at + 4 <= fileSize; at += 4)
            if (sim::readLe32(placed, at) != sim::readLe32(file, at)) {
                EXPECT_TRUE(changeable.count(at)) << "round " << round << ": word at " << at << " changed";
            }
        EXPECT_TRUE(std::all_of(placed.begin() + fileSize, placed.end(), [](std::uint8_t b) { return b == 0; }))
            << "round " << round << ": the zero-filled part";
        if (round == 0) first = placed;
        EXPECT_EQ(placed, first) << "round " << round;
        // What the module may write, and past the segment: the next machine starts on this buffer.
        machine.memory().fill(base + image.readOnlyEnd, size - image.readOnlyEnd + 0x1000, 0xA5);
    }
}

}  // namespace
}  // namespace systemtest
