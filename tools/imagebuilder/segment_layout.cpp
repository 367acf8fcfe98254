/*
 * Works out what the module's single loadable segment contains and rejects layouts the image
 * cannot hold. Loaded sections are collected in address order, then their order, headers and
 * ranges are checked, and only then are their bytes copied into one zeroed buffer. The resulting
 * layout stores section indices rather than sections, so its lookups must be given the same module
 * it was made from. Later checks read words of the segment back through it.
 */
#include "segment_layout.h"

#include <elf.h>

#include <algorithm>
#include <string>

#include "image_error.h"
#include "image_format.h"

namespace imagebuilder {

namespace {

[[noreturn]] void fail(const std::string &reason) { throw ImageError(reason); }

// Program headers of other types are ignored. The returned reference points into the module and is
// valid only as long as its segments are.
const LinkedSegment &singleSegmentAtZero(const LinkedModule &module) {
    const LinkedSegment *first = nullptr;
    std::size_t loadable = 0;
    for (const LinkedSegment &segment : module.segments) {
        if (segment.type != PT_LOAD) continue;
        if (!first) first = &segment;
        ++loadable;
    }
    if (loadable == 0) fail("it has no loadable segment");
    if (loadable > 1) fail("it has " + std::to_string(loadable) + " loadable segments; the image holds one");
    // A start at 0 lets section addresses serve directly as offsets into the layout's bytes.
    if (first->virtualAddress != 0) {
        fail("its segment starts at " + hexAddress(first->virtualAddress) + ", not at 0");
    }
    return *first;
}

std::vector<std::size_t> loadedSectionsByAddress(const LinkedModule &module) {
    std::size_t count = 0;
    // Index 0 is the null section that opens an ELF section table, so both loops start at 1.
    // Counting first lets the vector be allocated once at its final size.
    for (std::size_t index = 1; index < module.sections.size(); ++index) count += module.sections[index].isLoaded();
    std::vector<std::size_t> loaded;
    loaded.reserve(count);
    for (std::size_t index = 1; index < module.sections.size(); ++index) {
        if (module.sections[index].isLoaded()) loaded.push_back(index);
    }
    // By address, sections at the same address in file order: a stable sort,
    // without the buffer std::stable_sort takes.
    std::sort(loaded.begin(), loaded.end(), [&](std::size_t left, std::size_t right) {
        const std::uint32_t leftAddress = module.sections[left].address, rightAddress = module.sections[right].address;
        return leftAddress != rightAddress ? leftAddress < rightAddress : left < right;
    });
    return loaded;
}

// Names, order, overlap and alignment: what the loader takes for granted.
void checkSectionOrder(const LinkedModule &module, const std::vector<std::size_t> &loaded) {
    const LinkedSection *previous = nullptr;
    std::size_t previousRank = 0;
    for (std::size_t index : loaded) {
        const LinkedSection &section = module.sections[index];
        const auto rank = loadedSectionRank(section.name);
        if (!rank) fail("loaded section " + section.name + " has no place in a module image");
        if (previous) {
            // Equal ranks are refused too, so two sections cannot share one place in the order.
            if (*rank <= previousRank) {
                fail("section " + section.name + " is out of order: it must come before " +
                     previous->name);
            }
            // After a section at 0x100 of size 0x20, the next may start at 0x120 or later; a gap
            // is allowed. A sum that wraps past 32 bits is not noticed here, but layOutSegment
            // refuses that section by its end.
            if (section.address < previous->address + previous->size) {
                fail("section " + section.name + " overlaps " + previous->name);
            }
            // The image stores bytes only up to the last section that has them, so zero-filled
            // sections must form the tail.
            if (previous->isZeroFilled() && !section.isZeroFilled()) {
                fail("section " + section.name + " holds bytes but follows the zero-filled " +
                     previous->name);
            }
        }
        previous = &section;
        previousRank = *rank;
    }
}

// The image repeats each section's header; what it repeats must be sound.
void checkSectionHeaders(const LinkedModule &module, const std::vector<std::size_t> &loaded) {
    for (std::size_t index : loaded) {
        const LinkedSection &section = module.sections[index];
        const std::uint32_t alignment = section.alignment;
        // A power of two shares no bit with the number below it: 16 & 15 is 0, while 12 & 11 is 8
        // and is refused. Alignments 0 and 1 both mean no constraint.
        if (alignment > 1 && ((alignment & (alignment - 1)) != 0 || section.address % alignment != 0)) {
            fail("section " + section.name + " has an invalid alignment " + std::to_string(alignment));
        }
        // Entry size 0 means the section has no fixed-size entries; testing it first also avoids a
        // division by zero.
        if (section.entrySize != 0 && section.size % section.entrySize != 0) {
            fail("section " + section.name + " has an entry size that does not divide its size");
        }
        if (section.type != SHT_PROGBITS && section.type != SHT_NOBITS && section.type != SHT_INIT_ARRAY &&
            section.type != SHT_FINI_ARRAY) {
            fail("loaded section " + section.name + " has type " + std::to_string(section.type) +
                 ", which a module image does not load");
        }
        // A section that declares alignment 4 and sits at 0x204 passes the general test above but
        // is refused here.
        if (section.name == ".rodata.sceModuleInfo" && section.address % 16 != 0) {
            fail("section .rodata.sceModuleInfo at " + hexAddress(section.address) +
                 " is not aligned to 16");
        }
    }
}

}  // namespace

// A section that exists but is not loaded counts as missing. The pointer refers into the module's
// own section list.
const LinkedSection *SegmentLayout::findSection(const LinkedModule &module, std::string_view name) const {
    for (std::size_t index : loadedSections) {
        if (module.sections[index].name == name) return &module.sections[index];
    }
    return nullptr;
}

std::uint32_t SegmentLayout::wordAt(std::uint32_t address) const {
    // Written as a subtraction because address + 4 could wrap. With 100 bytes, address 96 is the
    // last one accepted; the first test keeps the subtraction from going below zero.
    if (address > bytes.size() || bytes.size() - address < 4) {
        fail("the word at " + hexAddress(address) + " lies outside the segment's bytes");
    }
    // Put together byte by byte, so the result depends neither on the host's byte order nor on the
    // address being aligned.
    return std::uint32_t{bytes[address]} | std::uint32_t{bytes[address + 1]} << 8 |
           std::uint32_t{bytes[address + 2]} << 16 | std::uint32_t{bytes[address + 3]} << 24;
}

SegmentLayout layOutSegment(const LinkedModule &module) {
    const LinkedSegment &segment = singleSegmentAtZero(module);
    SegmentLayout layout;
    layout.loadedSections = loadedSectionsByAddress(module);
    checkSectionOrder(module, layout.loadedSections);
    checkSectionHeaders(module, layout.loadedSections);

    std::uint32_t fileSize = 0;
    for (std::size_t index : layout.loadedSections) {
        const LinkedSection &section = module.sections[index];
        const std::uint32_t end = section.address + section.size;
        // Zero-filled sections take up memory but no file bytes, so they are measured against the
        // larger memory extent.
        const std::uint32_t limit = section.isZeroFilled() ? segment.memorySize : segment.fileSize;
        // The first test catches wrapping: address 0xfffffff0 with size 0x20 ends at 0x10, which
        // would otherwise pass the limit.
        if (end < section.address || end > limit) {
            fail("section " + section.name + " lies outside the loadable segment");
        }
        // Both sizes come from section ends, not from the program header. With data ending at
        // 0x300 and zero-filled data at 0x500, bytes gets 0x300 entries and memorySize is 0x500.
        layout.memorySize = std::max(layout.memorySize, end);
        if (!section.isZeroFilled()) fileSize = std::max(fileSize, end);
    }
    // Gaps between sections (alignment) load as zero.
    layout.bytes.assign(fileSize, 0);
    for (std::size_t index : layout.loadedSections) {
        const LinkedSection &section = module.sections[index];
        // Zero-filled and empty sections may lie past the bytes: nothing to copy.
        if (section.bytes.empty()) continue;
        // Overlaps were refused earlier, so no section overwrites another here.
        std::copy(section.bytes.begin(), section.bytes.end(), layout.bytes.begin() + section.address);
    }
    return layout;
}

}  // namespace imagebuilder
