/*
 * Runs the built module on a simulated machine one pass at a time and exchanges display memory
 * with the tests as little-endian 32-bit pixels. Constructing a session starts the module; after
 * that every step goes through pass(), which holds the buttons for that pass only. Reading and
 * painting use the rows at the start of display memory, and the call queries search the machine's
 * record of service calls.
 */
#include "screen_session.h"

#include "byte_order.h"
#include "cpu_under_test.h"
#include "files.h"
#include "import_catalog.h"
#include "memory_map.h"
#include "services.h"

namespace screentest {

namespace {

sim::MachineOptions withSymbols(sim::MachineOptions options) {
    // Symbols supplied by the caller are kept; the linked file is read only when there are none.
    if (!options.symbols) options.symbols = sim::readLinkedElfFile(PLAYLIMIT_ELF);
    return testsupport::onCpuUnderTest(std::move(options));
}

std::uint32_t pixelAddress(int x, int y) {
    // Rows follow each other without padding: pixel (7, 8) is number 8 * 512 + 7 = 4103, so it
    // lies 16412 bytes from the base.
    return sim::kDisplayMemoryBase + static_cast<std::uint32_t>(y * kLinePixels + x) * 4;
}

}  // namespace

const sim::ModuleImage &builtImage() {
    // Read once and shared by all sessions of the process.
    static const sim::ModuleImage image = sim::readModuleImageFile(PLAYLIMIT_IMAGE);
    return image;
}

sim::MachineOptions secondPerPass() {
    sim::MachineOptions options;
    options.fixedPassMicros = 1'000'001;
    return options;
}

// `log` is declared before `machine`, so it is constructed before the machine receives it and
// destroyed after it. Keep that order in the class.
Session::Session(sim::MachineOptions options)
    : machine(builtImage(), withSymbols(std::move(options)), sim::ServiceConfig{}, log) {
    machine.start();
}

void Session::pass(std::uint32_t buttons) {
    machine.services().setButtons(buttons);
    machine.runPass();
    machine.services().setButtons(0);
}

void Session::passes(std::uint64_t count, std::uint32_t buttons) {
    for (std::uint64_t i = 0; i < count; ++i) pass(buttons);
}

void Session::press() {
    pass(sim::kButtonSelect);
    // The released pass separates presses; without it, two in a row would look like one long hold.
    pass(0);
}

Picture Session::surface() const {
    const auto memory = machine.memory().displayMemory();
    Picture picture;
    // Covers 512 * 272 pixels, the first 557056 bytes; whatever lies beyond is left to
    // displayMemory().
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = sim::readLe32(memory, i * 4);
    return picture;
}

std::uint32_t Session::pixel(int x, int y) const {
    return sim::readLe32(machine.memory().displayMemory(), static_cast<std::size_t>(y * kLinePixels + x) * 4);
}

void Session::paint(const Picture &picture) {
    std::vector<std::uint8_t> bytes(picture.pixels.size() * 4);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) sim::writeLe32(bytes, i * 4, picture.pixels[i]);
    machine.memory().write(sim::kDisplayMemoryBase, bytes, "the test's picture");
}

void Session::paint(const Rect &area, std::uint32_t value) {
    // One row's worth of bytes, written again for each line, so the pixels left and right of the
    // area keep their values.
    std::vector<std::uint8_t> line(static_cast<std::size_t>(area.width) * 4);
    for (int x = 0; x < area.width; ++x) sim::writeLe32(line, static_cast<std::size_t>(x) * 4, value);
    for (int y = area.y; y < area.y + area.height; ++y)
        machine.memory().write(pixelAddress(area.x, y), line, "the test's paint");
}

std::vector<std::uint8_t> Session::displayMemory() const {
    const auto memory = machine.memory().displayMemory();
    // A copy, so a result taken now can be compared after later passes have drawn.
    return {memory.begin(), memory.end()};
}

void Session::fillDisplayMemory(std::uint8_t value) {
    machine.memory().fill(sim::kDisplayMemoryBase, sim::kDisplayMemorySize, value);
}

std::vector<sim::CallRecord> Session::callsTo(const std::string &function) const {
    std::vector<sim::CallRecord> found;
    // A name not in the catalogue gives an empty result, the same as a function not called yet.
    const auto service = sim::findImportByName(function);
    for (const auto &call : machine.services().calls())
        if (service && call.service == *service) found.push_back(call);
    return found;
}

long Session::firstCallIndex(const std::string &function) const {
    const auto service = sim::findImportByName(function);
    const auto &calls = machine.services().calls();
    // The index counts calls to all functions, so two results can be compared to see which
    // function was called first.
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (service && calls[i].service == *service) return static_cast<long>(i);
    return -1;
}

}  // namespace screentest
