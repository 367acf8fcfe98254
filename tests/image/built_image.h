// The module image the build made, loaded once for all image tests, with
// the symbols of the linked ELF it came from (read by the cross nm, so the
// image builder's own reader is not the judge of its output).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "image_reader.h"

namespace imagetest {

// One row per imported function. Library and attribute repeat on each row, and rows of one library
// must stand together for importedLibraries() to group them.
struct ImportedFunction {
    const char *library;
    std::uint16_t attribute;
    const char *function;
    std::uint32_t nid;
};

// The system import table the module was generated from, in table order.
inline constexpr ImportedFunction kImportTable[] = {
#include "import_table.inc"
};

struct ImportedLibrary {
    std::string name;
    std::uint16_t attribute = 0;
    std::vector<const ImportedFunction *> functions;
};

// Folds the flat table into libraries in one pass, comparing each row only with the last library
// opened. Rows A, A, B give two groups, but A, B, A would give three, with A listed twice. The
// attribute comes from the first row of each run.
inline std::vector<ImportedLibrary> importedLibraries() {
    std::vector<ImportedLibrary> libraries;
    for (const ImportedFunction &function : kImportTable) {
        if (libraries.empty() || libraries.back().name != function.library) {
            libraries.push_back({function.library, function.attribute, {}});
        }
        // The pointer refers to kImportTable itself, which has static storage, so it stays valid
        // after the returned vector is gone.
        libraries.back().functions.push_back(&function);
    }
    return libraries;
}

// Returns the command's standard output. The string goes to the shell unchanged, so the caller
// does the quoting. A nonzero exit status throws and the output read so far is dropped.
inline std::string runCommand(const std::string &command) {
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    if (pclose(pipe) != 0) throw std::runtime_error(command + " failed");
    return output;
}

class BuiltImage {
public:
    static const BuiltImage &get() {
        // Built on the first call and shared afterwards. If the constructor throws, the next call
        // tries again.
        static const BuiltImage image;
        return image;
    }

    const ImageFile &file() const { return file_; }

    std::uint32_t symbol(const std::string &name) const {
        const auto found = symbols_.find(name);
        if (found == symbols_.end()) throw std::runtime_error("the linked module has no symbol " + name);
        return found->second;
    }

    const SectionHeader &section(const std::string &name) const {
        const SectionHeader *found = file_.section(name);
        if (!found) throw std::runtime_error("the image has no section " + name);
        return *found;
    }

    // Sections that are part of the segment, in header order.
    std::vector<const SectionHeader *> loadedSections() const {
        std::vector<const SectionHeader *> loaded;
        for (const SectionHeader &section : file_.sections()) {
            if (section.flags & 0x2 /* SHF_ALLOC */) loaded.push_back(&section);
        }
        return loaded;
    }

    std::vector<const SectionHeader *> relocationSections() const {
        std::vector<const SectionHeader *> tables;
        for (const SectionHeader &section : file_.sections()) {
            if (section.type == 0x700000A0) tables.push_back(&section);
        }
        return tables;
    }

    // The place must equal a recorded relocation place exactly; an address inside the same word
    // does not match.
    bool hasWordRelocation(std::uint32_t place) const { return wordPlaces_.count(place) != 0; }

private:
    // file_ must be initialised before the body runs, because relocationSections() reads it.
    BuiltImage() : file_(ImageFile::load(PLAYLIMIT_IMAGE)) {
        // Lines of "address type name" for defined symbols.
        const std::string listing = runCommand(std::string(MIPSEL_NM) + " --defined-only '" PLAYLIMIT_ELF "'");
        std::size_t start = 0;
        while (start < listing.size()) {
            std::size_t end = listing.find('\n', start);
            if (end == std::string::npos) end = listing.size();
            char type = 0;
            unsigned address = 0;
            char name[512];
            // Cutting out one line first keeps sscanf from skipping the newline and filling
            // missing fields from the next line. The width 511 leaves room for the terminator in
            // name. Lines without all three fields are skipped.
            if (std::sscanf(listing.substr(start, end - start).c_str(), "%x %c %511s", &address, &type, name) == 3) {
                // emplace keeps the first address when a name occurs twice, as local symbols can.
                symbols_.emplace(name, address);
            }
            start = end + 1;
        }
        for (const SectionHeader *table : relocationSections()) {
            for (const RelocationEntry &entry : file_.relocations(*table)) {
                // The whole info value is compared, so an entry with any other bit set is not
                // recorded.
                if (entry.info == 2) wordPlaces_.insert(entry.place);
            }
        }
    }

    ImageFile file_;
    std::map<std::string, std::uint32_t> symbols_;
    std::set<std::uint32_t> wordPlaces_;
};

}  // namespace imagetest
