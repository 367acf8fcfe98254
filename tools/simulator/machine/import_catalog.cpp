/*
 * Looks up system imports and export names in two constant tables by scanning them from the front.
 * A lookup that finds nothing answers nullopt. The views handed out point into static storage, so
 * they stay valid for the whole run.
 */
#include "import_catalog.h"

namespace sim {
namespace {

// Service numbers are positions in this array, so reordering or inserting entries renumbers the
// ones behind.
constexpr ImportDefinition kCatalog[] = {
#include "import_table.inc"
};

struct ExportName {
    std::uint32_t nid;
    std::string_view name;
};

// The system's well-known module entry points and variables.
constexpr ExportName kExportNames[] = {
    {kNidModuleStart, "module_start"},
    {0xCEE8593C, "module_stop"},
    {0x2F064FA6, "module_reboot_before"},
    {kNidModuleInfo, "module_info"},
    {0x0F7C276C, "module_start_thread_parameter"},
    {0xCF0CC697, "module_stop_thread_parameter"},
    {0x11B97506, "module_sdk_version"},
};

}  // namespace

std::span<const ImportDefinition> importCatalog() { return kCatalog; }

// Both library and NID must match; the library is compared by its text, not by pointer.
std::optional<std::size_t> findImport(std::string_view library, std::uint32_t nid) {
    for (std::size_t i = 0; i < std::size(kCatalog); ++i)
        if (kCatalog[i].library == library && kCatalog[i].nid == nid) return i;
    return std::nullopt;
}

// The library is not looked at: if two shared a function name, the earlier entry would win.
std::optional<std::size_t> findImportByName(std::string_view function) {
    for (std::size_t i = 0; i < std::size(kCatalog); ++i)
        if (kCatalog[i].function == function) return i;
    return std::nullopt;
}

// Taken from the library's first entry.
std::optional<std::uint16_t> libraryAttribute(std::string_view library) {
    for (const auto &entry : kCatalog)
        if (entry.library == library) return entry.attribute;
    return std::nullopt;
}

std::optional<std::string_view> exportNidName(std::uint32_t nid) {
    for (const auto &entry : kExportNames)
        if (entry.nid == nid) return entry.name;
    return std::nullopt;
}

}  // namespace sim
