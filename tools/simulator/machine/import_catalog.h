// The system operations the simulator stands in for, in the module's
// import-table order (generated from shell/imports.table), and the entry
// points a module may export.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sim {

struct ImportDefinition {
    const char *library;
    std::uint16_t attribute;
    const char *function;
    std::uint32_t nid;
};

// Every import the simulator knows, in table order. An import's position in
// this list is its service number.
std::span<const ImportDefinition> importCatalog();

// Service number of (library, NID), if the simulator knows it.
std::optional<std::size_t> findImport(std::string_view library, std::uint32_t nid);
std::optional<std::size_t> findImportByName(std::string_view function);
// The attribute the catalog gives a library, if it knows the library.
std::optional<std::uint16_t> libraryAttribute(std::string_view library);

// Names of the NIDs a module's own export entry may carry.
std::optional<std::string_view> exportNidName(std::uint32_t nid);
inline constexpr std::uint32_t kNidModuleStart = 0xD632ACDB;
inline constexpr std::uint32_t kNidModuleInfo = 0xF01D73A7;

}  // namespace sim
