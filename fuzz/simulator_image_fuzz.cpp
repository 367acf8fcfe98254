// The simulator's image loader on any file; an image it accepts is
// inspected and run for a few passes, which ends in passes or a fault
// report, never in a crash of the simulator.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "event_log.h"
#include "inspect.h"
#include "machine.h"
#include "memory_map.h"
#include "module_image.h"

// Each input's machine starts on zeroed guest memory, the last one's
// buffers cleared rather than mapped afresh.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    sim::MemoryMap::reuseBuffers();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // A refusal comes back as its reason, not thrown through this frame too.
    // An image's copy of the input is made in the last image's buffer, which
    // keeps its size, rather than in one allocated afresh for each input;
    // what lies past the copy's end is unreadable while the image is used.
    static std::vector<std::uint8_t> imageBytes;
    std::string reason;
    std::optional<sim::ModuleImage> read =
        sim::tryReadModuleImage(std::span<const std::uint8_t>(data, size), reason, {}, std::move(imageBytes));
    if (!read) {
        if (!fuzz::isOnePrintableLine(reason)) fuzz::finding("message: " + reason);
        return 0;
    }
    const sim::ModuleImage &image = *read;
    fuzz::guardSpareCapacity(image.file);
    struct GiveBack {
        sim::ModuleImage &image;
        ~GiveBack() {
            fuzz::releaseSpareCapacity(image.file);
            imageBytes = std::move(image.file);
        }
    } giveBack{*read};
    // The report is written into the last input's buffer, which keeps its
    // size, rather than into one grown afresh for each input.
    static std::string report;
    report.clear();
    sim::appendInspection(image, "fuzz.prx", report);
    // Names in the report are the image's own bytes: shown escaped.
    if (std::any_of(report.begin(), report.end(), [](unsigned char c) { return c != '\n' && (c < 0x20 || c >= 0x7F); }))
        fuzz::finding("raw byte in the inspection");

    sim::MachineOptions options;
    // Budgets for a short run. The real module's module_start takes 27
    // instructions (the fault module's 60) and its later passes at most
    // about 2,500 (a pass drawing the label), but its first pass clears the
    // screen in about 148,000: that pass is cut short here, inside the
    // clearing loop, as a damaged image's endless loop is, so that each
    // input costs little. Past a few thousand instructions either loop only
    // goes round again. The fault module's passes run whole.
    options.startBudget = 1'000;
    options.firstPassBudget = 5'000;
    options.passBudget = 5'000;
    sim::EventLog log;
    try {
        sim::Machine machine(image, options, sim::ServiceConfig{}, log);
        machine.start();
        for (int pass = 0; pass < 3; ++pass) machine.runPass();
    } catch (const sim::SimFault &fault) {
        if (!fuzz::isOnePrintableLine(fault.what())) fuzz::finding(std::string("fault report: ") + fault.what());
    } catch (const sim::ImageError &error) {
        // Refused only once placed: a relocation that cannot reach.
        if (!fuzz::isOnePrintableLine(error.what())) fuzz::finding(std::string("load refusal: ") + error.what());
    }
    return 0;
}
