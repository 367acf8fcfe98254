/*
 * Builds the complete module image in memory from a parsed linked module. The segment is laid out
 * first, because the later steps need its bytes and its list of loaded sections. A section's
 * position in that list becomes its number in the image, and both the section headers and the
 * relocation tables follow it. Any step may throw ImageError, so a caller gets either a fully
 * checked image or none.
 */
#include "module_image.h"

#include <cstdint>

#include "image_error.h"
#include "module_info_check.h"
#include "relocation_translation.h"
#include "segment_layout.h"

namespace imagebuilder {

namespace {

std::vector<ImageSection> describeSections(const LinkedModule &module, const SegmentLayout &layout) {
    std::vector<ImageSection> sections;
    sections.reserve(layout.loadedSections.size());
    for (std::size_t index : layout.loadedSections) sections.push_back(module.sections[index]);
    return sections;
}

// Relocations of sections that are not loaded (debug information) are left
// out; those of loaded sections are translated, one table per section.
std::vector<ImageRelocationTable> translateAll(const LinkedModule &module, const SegmentLayout &layout) {
    constexpr std::size_t kNotLoaded = SIZE_MAX;
    // With loadedSections {3, 1}, entry 3 becomes 0, entry 1 becomes 1, and the others stay
    // kNotLoaded.
    std::vector<std::size_t> imageIndexOf(module.sections.size(), kNotLoaded);  // by linked section index
    for (std::size_t position = 0; position < layout.loadedSections.size(); ++position) {
        imageIndexOf[layout.loadedSections[position]] = position;
    }
    std::vector<std::vector<ImageRelocation>> byImageSection(layout.loadedSections.size());
    for (const LinkedRelocationSection &relocations : module.relocationSections) {
        // The target index may lie past the section table, so it is tested before it is used as a
        // subscript.
        if (relocations.targetSection >= imageIndexOf.size()) continue;
        const std::size_t imageSection = imageIndexOf[relocations.targetSection];
        if (imageSection == kNotLoaded) continue;
        std::vector<ImageRelocation> kept = translateRelocations(module, relocations);
        // Several relocation sections may target one section; their entries are joined in file
        // order.
        std::vector<ImageRelocation> &table = byImageSection[imageSection];
        if (table.empty()) {
            table = std::move(kept);
        } else {
            table.insert(table.end(), kept.begin(), kept.end());
        }
    }
    std::vector<ImageRelocationTable> tables;
    tables.reserve(byImageSection.size());
    for (std::size_t imageSection = 0; imageSection < byImageSection.size(); ++imageSection) {
        std::vector<ImageRelocation> &entries = byImageSection[imageSection];
        // Sections without kept entries get no table, so a table's position says nothing about its
        // section; relocatedSection does.
        if (entries.empty()) continue;
        // Checked on the joined table, since a HI16 that ends one relocation section may be
        // followed by the LO16 that opens the next.
        checkHighLowPairing(entries, module.sections[layout.loadedSections[imageSection]].name);
        tables.push_back({imageSection, std::move(entries)});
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
    // This searches the translated entries, so it has to follow translateAll.
    checkModuleInfoRelocated(image.moduleInfoAddress, image.relocationTables);
    image.memorySize = layout.memorySize;
    // Moved out last: after this, layout.wordAt has no bytes left to read.
    image.segment = std::move(layout.bytes);
    return image;
}

}  // namespace imagebuilder
