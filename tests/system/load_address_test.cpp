// Where the loader places the module must not change what it does: the same
// scenario at two load addresses gives the same log (but for the addresses
// it names), the same boundary calls and pixel-identical display memory.
#include <gtest/gtest.h>

#include <cctype>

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

}  // namespace
}  // namespace systemtest
