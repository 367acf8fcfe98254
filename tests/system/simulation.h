// A module image loaded on a fresh simulated handheld, for tests that drive
// it pass by pass and look at what crossed the module's boundary.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpu_under_test.h"
#include "event_log.h"
#include "files.h"
#include "import_catalog.h"
#include "machine.h"
#include "module_image.h"
#include "runner.h"
#include "services.h"

namespace systemtest {

// The built image, read once.
inline const sim::ModuleImage &builtImage() {
    static const sim::ModuleImage image = sim::readModuleImageFile(PLAYLIMIT_IMAGE);
    return image;
}

inline const sim::ModuleImage &faultImage() {
    static const sim::ModuleImage image = sim::readModuleImageFile(FAULT_IMAGE);
    return image;
}

inline std::vector<std::uint8_t> bytes(const std::string &text) { return {text.begin(), text.end()}; }

struct Simulation {
    explicit Simulation(sim::MachineOptions options = {}, sim::ServiceConfig services = {},
                        const sim::ModuleImage &image = builtImage())
        : machine(image, withSymbols(std::move(options), image), std::move(services), log), runner(machine, log) {}

    static sim::MachineOptions withSymbols(sim::MachineOptions options, const sim::ModuleImage &image) {
        if (!options.symbols) options.symbols = sim::readLinkedElfFile(&image == &builtImage() ? PLAYLIMIT_ELF : FAULT_ELF);
        return testsupport::onCpuUnderTest(std::move(options));
    }

    sim::Services &services() { return machine.services(); }
    const sim::Services &services() const { return machine.services(); }

    // Runs `steps` (scenario text) and requires them to succeed.
    void play(const std::string &steps) {
        const auto result = runner.run(sim::parseScenario(steps, "test"));
        ASSERT_TRUE(result.ok) << result.failure;
    }
    void press(std::uint32_t buttons = sim::kButtonSelect) {
        services().setButtons(buttons);
        machine.runPass();
        services().setButtons(0);
        machine.runPass();
    }
    void passes(std::uint64_t count, std::uint32_t buttons = 0) {
        services().setButtons(buttons);
        for (std::uint64_t i = 0; i < count; ++i) machine.runPass();
    }

    // The address of the module's symbol `name`; throws when there is none.
    std::uint32_t symbol(const std::string &name) const {
        const auto address = machine.symbols().find(name);
        if (!address) throw std::runtime_error("no symbol " + name);
        return *address;
    }

    // Calls to `function`, in order.
    std::vector<sim::CallRecord> callsTo(const std::string &function) const {
        std::vector<sim::CallRecord> found;
        const auto service = sim::findImportByName(function);
        for (const auto &call : machine.services().calls())
            if (service && call.service == *service) found.push_back(call);
        return found;
    }

    sim::EventLog log;
    sim::Machine machine;
    sim::ScenarioRunner runner;
};

// Options for a pass that always lasts just over a second, so every pass
// counts one second and long limits run out in few passes.
inline sim::MachineOptions secondPerPass() {
    sim::MachineOptions options;
    options.fixedPassMicros = 1000001;
    return options;
}

}  // namespace systemtest
