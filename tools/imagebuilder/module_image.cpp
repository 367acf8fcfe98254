#include "module_image.h"

#include <map>

#include "image_error.h"
#include "module_info_check.h"
#include "relocation_translation.h"
#include "segment_layout.h"

namespace imagebuilder {

namespace {

std::vector<ImageSection> describeSections(const LinkedModule &module, const SegmentLayout &layout) {
    std::vector<ImageSection> sections;
    for (std::size_t index : layout.loadedSections) sections.push_back(module.sections[index]);
    return sections;
}

// Relocations of sections that are not loaded (debug information) are left
// out; those of loaded sections are translated, one table per section.
std::vector<ImageRelocationTable> translateAll(const LinkedModule &module, const SegmentLayout &layout) {
    std::map<std::size_t, std::size_t> imageIndexOf;  // linked section index -> image section
    for (std::size_t position = 0; position < layout.loadedSections.size(); ++position) {
        imageIndexOf[layout.loadedSections[position]] = position;
    }
    std::map<std::size_t, std::vector<ImageRelocation>> byImageSection;
    for (const LinkedRelocationSection &relocations : module.relocationSections) {
        const auto found = imageIndexOf.find(relocations.targetSection);
        if (found == imageIndexOf.end()) continue;
        std::vector<ImageRelocation> kept = translateRelocations(module, relocations);
        std::vector<ImageRelocation> &table = byImageSection[found->second];
        table.insert(table.end(), kept.begin(), kept.end());
    }
    std::vector<ImageRelocationTable> tables;
    for (auto &[imageSection, entries] : byImageSection) {
        checkHighLowPairing(entries, module.sections[layout.loadedSections[imageSection]].name);
        if (!entries.empty()) tables.push_back({imageSection, std::move(entries)});
    }
    return tables;
}

}  // namespace

ModuleImage buildModuleImage(const LinkedModule &module) {
    SegmentLayout layout = layOutSegment(module);
    const ModuleEntryPoints entryPoints = findEntryPoints(module);
    checkModuleInfoTables(module, layout, entryPoints.moduleInfo);

    ModuleImage image;
    image.entry = entryPoints.moduleStart;
    image.moduleInfoAddress = entryPoints.moduleInfo;
    image.sections = describeSections(module, layout);
    image.relocationTables = translateAll(module, layout);
    checkModuleInfoRelocated(image.moduleInfoAddress, image.relocationTables);
    image.memorySize = layout.memorySize;
    image.segment = std::move(layout.bytes);
    return image;
}

}  // namespace imagebuilder
