// The simulator's image loader on any file; an image it accepts is
// inspected and run for a few passes, which ends in passes or a fault
// report, never in a crash of the simulator.
#include <cstdint>
#include <sstream>

#include "fuzz_support.h"
#include "event_log.h"
#include "inspect.h"
#include "machine.h"
#include "module_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    sim::ModuleImage image;
    try {
        image = sim::readModuleImage(std::vector<std::uint8_t>(data, data + size));
    } catch (const sim::ImageError &error) {
        if (!fuzz::isOnePrintableLine(error.what())) fuzz::finding(std::string("message: ") + error.what());
        return 0;
    }
    std::ostringstream inspection;
    sim::printInspection(image, "fuzz.prx", inspection);

    sim::MachineOptions options;
    // Budgets for a short run: enough for the real module's first pass.
    options.startBudget = 100'000;
    options.firstPassBudget = 2'000'000;
    options.passBudget = 200'000;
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
